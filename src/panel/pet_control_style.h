// The control panel's fixed light look: its colours and its fonts. The panel draws itself the
// same whatever the desktop theme is.
#pragma once

#include <QColor>
#include <QFont>

class QPaintDevice;

namespace velvo {

// A colour from 0–255 components and an alpha from 0 to 1.
QColor panelColor(int red, int green, int blue, double alpha = 1);
QColor panelWhite(double alpha);
// Text that says less: black at half strength, as a light theme's secondary labels are.
QColor panelSecondaryTextColor();

enum class PanelFontWeight { regular, medium, semibold, bold };

// The Chinese-capable interface font, `size` points high (a point is one logical pixel here),
// for drawing on `device`.
QFont panelFont(double size, PanelFontWeight weight, const QPaintDevice* device);

} // namespace velvo
