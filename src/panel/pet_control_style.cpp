/*
 * Builds the panel's colours and fonts from fixed values, so that the desktop palette plays no
 * part; the two named colours go through the same 0–255 conversion as the rest.
 */
#include "panel/pet_control_style.h"

#include <QPaintDevice>
#include <QStringList>

namespace velvo {

QColor panelColor(int red, int green, int blue, double alpha) {
    return QColor::fromRgbF(red / 255.0f, green / 255.0f, blue / 255.0f, static_cast<float>(alpha));
}

QColor panelWhite(double alpha) {
    return panelColor(255, 255, 255, alpha);
}

QColor panelSecondaryTextColor() {
    return panelColor(0, 0, 0, 0.5);
}

QFont panelFont(double size, PanelFontWeight weight, const QPaintDevice* device) {
    QFont font;
    // The order is the preference: a later family serves when the earlier ones are missing or lack
    // a glyph.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Droid Sans Fallback"), QStringLiteral("sans-serif")});
    // Qt sizes fonts in typographic points (1/72 inch) at the device's logical resolution; the
    // panel's sizes are in logical pixels.
    const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    // At 96 dpi a size of 10 becomes 7.5 points, which comes out as 10 pixels again. The fallback
    // of 96 covers a null device and keeps the divisor above zero.
    font.setPointSizeF(size * 72.0 / dpi);
    switch (weight) {
    case PanelFontWeight::regular:
        font.setWeight(QFont::Normal);
        break;
    case PanelFontWeight::medium:
        font.setWeight(QFont::Medium);
        break;
    case PanelFontWeight::semibold:
        font.setWeight(QFont::DemiBold);
        break;
    case PanelFontWeight::bold:
        font.setWeight(QFont::Bold);
        break;
    }
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace velvo
