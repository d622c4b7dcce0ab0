// The thin progress bar of the library window's account status line.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

namespace velvo {

class GardenProgressBar : public QWidget {
    Q_OBJECT
    // Also reachable as a property, for code that holds the bar as a plain widget.
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    explicit GardenProgressBar(QWidget* parent = nullptr);

    double progress() const { return progress_; }
    // A fraction; drawn clamped to 0...1, a value that is not a number as 0.
    void setProgress(double progress);
    // A job whose share done is unknown: a short segment sweeps along the track while shown.
    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return sweep_ != nullptr; }
    // The width of the fill for a bar of the given width.
    static double fillWidth(double barWidth, double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double progress_ = 0;
    std::unique_ptr<QTimer> sweep_;
    double sweepPhase_ = 0;
};

} // namespace velvo
