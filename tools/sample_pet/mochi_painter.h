// Draws the sample pet, a round rice-cake creature, in a given pose.
#pragma once

#include "mochi_pose.h"

#include <QImage>

namespace velvo::sample_pet {

// A square transparent picture `side` pixels wide (the drawing is made for 256 and scaled).
QImage paintMochi(const MochiPose& pose, int side = 256);

} // namespace velvo::sample_pet
