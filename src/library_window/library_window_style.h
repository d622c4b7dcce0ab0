// The library window's look: its colors, fonts and the conversion of its design frames
// (origin at the bottom left of the parent, y upwards) into Qt's top-left geometry. The window
// keeps one light appearance whatever the desktop theme is.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

namespace velvo::library_style {

// Default text of every label.
inline const QColor ink{82, 60, 49};
// Accent buttons, the selected row and the selected card.
inline const QColor accent{231, 143, 54};
// The light appearance's label colors: black at 85 % for text, at half strength for text that
// says less. Fixed, so the window looks the same whatever the desktop theme is.
inline const QColor labelText{0, 0, 0, 217};
inline const QColor secondaryText{0, 0, 0, 128};
inline const QColor eyebrow{184, 116, 65};
inline const QColor title{67, 48, 40};
inline const QColor subtitle{121, 98, 86};
inline const QColor petStateWarm{202, 119, 43};
inline const QColor collectionLine{185, 109, 56};
inline const QColor statusLine{184, 104, 44};

inline QColor white(double alpha) {
    QColor color(255, 255, 255);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

enum class FontWeight { regular, medium, semibold, bold };

// The window's font at a size in points (one point is one logical pixel here): a CJK face so
// that Chinese text is drawn with one consistent font.
QFont font(double pointSize, FontWeight weight);

// A design frame (x, y, width, height) inside a parent of the given height, y upwards, as the
// Qt rectangle of the same place.
constexpr QRect frame(int parentHeight, int x, int y, int width, int height) {
    return QRect(x, parentHeight - y - height, width, height);
}

} // namespace velvo::library_style
