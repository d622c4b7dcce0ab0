// The sample pet's two scene backgrounds.
#pragma once

#include <QImage>

namespace velvo::sample_pet {

QImage paintMeadowScene(int width = 640, int height = 400);
QImage paintStarryScene(int width = 640, int height = 400);

} // namespace velvo::sample_pet
