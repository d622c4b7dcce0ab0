/*
 * Builds the library window's fonts, using the first installed family from a short list of CJK
 * faces and turning the design's sizes and weights into Qt's.
 */
#include "library_window/library_window_style.h"

#include <QFontDatabase>
#include <QStringList>

namespace velvo::library_style {

namespace {

QString cjkFamily() {
    // The lookup runs once, at the first call, so the application object must exist by then. The
    // order of the candidates is the order of preference.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate :
             {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "WenQuanYi Micro Hei"}) {
            if (families.contains(QString::fromLatin1(candidate))) {
                return QString::fromLatin1(candidate);
            }
        }
        return QString();
    }();
    return family;
}

} // namespace

// Sizes round to the nearest pixel: 12.4 gives 12 and 12.5 gives 13. If no candidate is installed,
// the default family stays.
QFont font(double pointSize, FontWeight weight) {
    QFont result;
    if (const QString family = cjkFamily(); !family.isEmpty()) {
        result.setFamily(family);
    }
    // Sizes are pixels: the window's design is in points of one logical pixel each.
    result.setPixelSize(static_cast<int>(pointSize + 0.5));
    switch (weight) {
    case FontWeight::regular:
        result.setWeight(QFont::Normal);
        break;
    case FontWeight::medium:
        result.setWeight(QFont::Medium);
        break;
    case FontWeight::semibold:
        result.setWeight(QFont::DemiBold);
        break;
    case FontWeight::bold:
        result.setWeight(QFont::Bold);
        break;
    }
    return result;
}

} // namespace velvo::library_style
