// A label of the library window: fixed font and color, no background, not editable; a one-line
// label cuts its text at the end with an ellipsis, a multi-line one wraps at words up to its
// line limit.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace velvo {

class LibraryLabel : public QLabel {
    Q_OBJECT
public:
    LibraryLabel(const QString& text, const QFont& font, const QColor& color, int maximumLines = 1,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }
    int maximumLines() const { return maximumLines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    int maximumLines_;
};

} // namespace velvo
