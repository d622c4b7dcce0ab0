// The left and right presses our own windows received, by the X server time they carry. The
// desktop-wide button events report those presses a second time; the panel acts on a press
// once, so it skips desktop reports of presses its application already saw.
#pragma once

#include <QObject>
#include <array>
#include <cstddef>

namespace velvo {

class OwnButtonPresses {
public:
    void note(unsigned long serverTime);
    bool contains(unsigned long serverTime) const;

private:
    // A few recent presses are enough: a desktop report arrives within moments of its press.
    std::array<unsigned long, 16> recent_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

// Records every left and right press that reaches one of the application's windows.
class OwnButtonPressRecorder : public QObject {
    Q_OBJECT
public:
    // The recorder installed on the application, created on first use.
    static OwnButtonPressRecorder& shared();
    const OwnButtonPresses& presses() const { return presses_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OwnButtonPressRecorder();
    OwnButtonPresses presses_;
};

} // namespace velvo
