/*
 * Draws a label's text itself instead of leaving it to QLabel, which still holds the text, font
 * and alignment. A limit of one line takes a short path with a single elided line. Otherwise
 * paintEvent first breaks the text into a list of lines, then derives the block's top from the
 * vertical alignment and draws the lines downwards.
 */
#include "library_window/library_label.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace velvo {

LibraryLabel::LibraryLabel(const QString& text, const QFont& font, const QColor& color,
                           int maximumLines, Qt::Alignment alignment, QWidget* parent)
    : QLabel(text, parent), color_(color), maximumLines_(maximumLines) {
    setFont(font);
    setAlignment(alignment);
    setAttribute(Qt::WA_TranslucentBackground);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

// The color lives in color_, not in the palette, so a palette change does not affect the text.
void LibraryLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void LibraryLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QString content = text();
    // From here on the limit is at least 2, so `maximumLines_ - 1` below is a valid last index.
    if (maximumLines_ <= 1) {
        painter.drawText(rect(), static_cast<int>(alignment()) | Qt::TextSingleLine,
                         metrics.elidedText(content, Qt::ElideRight, width()));
        return;
    }
    // Wrapped lines, at most maximumLines_, the last one cut with an ellipsis when more follow;
    // explicit line breaks are kept.
    QStringList lines;
    const QStringList paragraphs = content.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size() && lines.size() < maximumLines_; ++p) {
        QTextLayout layout(paragraphs[p], font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before textLength() is read, because it decides how many
            // characters the line takes.
            line.setLineWidth(width());
            any = true;
            // The last permitted line gets the rest of its paragraph, not just its wrapped part,
            // so elidedText finds it too wide and adds the ellipsis when words remain. The list is
            // then full, which ends the outer loop too.
            if (lines.size() == maximumLines_ - 1) {
                lines << metrics.elidedText(paragraphs[p].mid(line.textStart()), Qt::ElideRight,
                                            width());
                break;
            }
            lines << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // A paragraph that yields no line still takes an empty one, so its height is kept.
        if (!any) {
            lines << QString();
        }
    }
    // The CJK face's own spacing is loose; lines sit as closely as the design's frames expect.
    const int lineHeight =
        std::min(metrics.lineSpacing(), static_cast<int>(std::ceil(font().pixelSize() * 1.22)));
    // At pixel size 13 a line is at most ceil(15.86) = 16 high, so three lines take up to 48.
    const int total = lineHeight * static_cast<int>(lines.size());
    int top = 0;
    if (alignment() & Qt::AlignVCenter) {
        // For text taller than the label this is negative, and the overflow is shared between top
        // and bottom.
        top = (height() - total) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top = height() - total;
    }
    for (const QString& line : lines) {
        // The vertical alignment is already spent in `top`; only the horizontal part is passed on,
        // and the line is centred within its own strip.
        painter.drawText(
            QRect(0, top, width(), lineHeight),
            static_cast<int>(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        top += lineHeight;
    }
}

} // namespace velvo
