// The library window ("我的桌宠"): a fixed 820 x 560 content area, rebuilt whole by each render,
// under an optional menu bar (the application's main menu lives here on this desktop). It is
// created once and only hidden when closed, and it reports what the preview must follow:
// closing, minimising and restoring, and changes of whether it can be seen at all.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QMenuBar;

namespace velvo {

inline constexpr int libraryWindowWidth = 820;
inline constexpr int libraryWindowHeight = 560;

class LibraryWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> willClose;
        std::function<void()> didMiniaturize;
        std::function<void()> didDeminiaturize;
        // Shown, hidden, exposed or covered: whether the content can be seen may have changed.
        std::function<void()> didChangeOcclusionState;
    };

    explicit LibraryWindow(Callbacks callbacks, QWidget* parent = nullptr);
    ~LibraryWindow() override;

    // Installs the new content (820 x 560) in place of the old one, which is deleted.
    void setContentView(QWidget* content);
    QWidget* contentView() const { return centralWidget(); }
    // Puts a menu bar above the content; the window grows by its height.
    void installMenuBar(QMenuBar* menuBar);

    // Visible, not minimised, and exposed on screen (not unmapped or fully covered).
    bool isContentVisible() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fixSize();
    void watchWindowHandle();

    Callbacks callbacks_;
    bool watchingHandle_ = false;
    bool wasMinimized_ = false;
};

} // namespace velvo
