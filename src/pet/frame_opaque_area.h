// The part of a frame that is not fully transparent, as the pet window's input (and, without a
// compositing manager, its visible) shape. Computed once per frame, when the frame is read.
#pragma once

#include <QImage>
#include <QRegion>

namespace velvo {

// The pixels whose alpha is not zero, in the image's pixels; the whole image when it has no
// alpha channel, nothing for a null image.
QRegion frameOpaqueArea(const QImage& image);

} // namespace velvo
