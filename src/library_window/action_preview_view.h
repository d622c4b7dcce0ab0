// The library window's small animated preview of one action: it loops the frames of a loaded
// animation on a timer of its own, shows a still picture when there is nothing to animate, and
// can be paused (keeping its frame) while its window cannot be seen.
#pragma once

#include "library_window/preview_animation.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

namespace velvo {

class ActionPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit ActionPreviewView(QWidget* parent = nullptr);
    ~ActionPreviewView() override;

    // Shows the first frame at once and loops when there are at least two.
    void play(const LoadedAnimation& animation);
    // Starts the timer again when there is something to animate and none runs.
    void resume();
    // Stops the timer but keeps the frames and the position: resume() continues from there.
    void pause();
    // Stops, forgets the frames and shows the picture (none clears the view).
    void showFallback(const std::optional<QImage>& image);
    // One tick of the timer: the next loadable frame. Tests call it instead of waiting.
    void tick();

    const std::optional<LoadedAnimation>& frames() const { return frames_; }
    std::size_t frameIndex() const { return frameIndex_; }
    std::size_t frameStep() const { return frameStep_; }
    std::optional<double> frameInterval() const { return frameInterval_; }
    bool isTimerRunning() const { return timer_ != nullptr; }
    // What the view shows now (null when empty).
    const QImage& shownImage() const { return shown_; }
    // How many frames were put on show since the view was made.
    std::int64_t shownFrameCount() const { return shownFrameCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(const QImage& image);

    std::optional<LoadedAnimation> frames_;
    std::size_t frameIndex_ = 0;
    std::size_t frameStep_ = 1;
    std::optional<double> frameInterval_;
    std::unique_ptr<QTimer> timer_;
    QImage shown_;
    std::int64_t shownFrameCount_ = 0;
};

} // namespace velvo
