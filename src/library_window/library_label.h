// A label of the library window: fixed font and colour, no background, not editable; a one-line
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
    LibraryLabel(const QString& text, const QFont& font, const QColor& colour, int maximumLines = 1,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, QWidget* parent = nullptr);

    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    int maximumLines() const { return maximumLines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    int maximumLines_;
};

} // namespace velvo
