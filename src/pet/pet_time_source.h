// Where the pet view reads the time: seconds of system uptime for frame timing and wall-clock
// dates for timed actions. Tests give a view a clock they move by hand.
#pragma once

#include <chrono>
#include <memory>

namespace velvo {

using PetDate = std::chrono::system_clock::time_point;
using PetSeconds = std::chrono::duration<double>;

// Earlier than any date the pet deals with, yet far enough from the representable minimum
// that adding a few seconds to it never overflows.
inline constexpr PetDate distantPast = PetDate{} - std::chrono::hours(24 * 365 * 100);

// A date `seconds` after `date`.
inline PetDate addingSeconds(PetDate date, double seconds) {
    return date + std::chrono::duration_cast<PetDate::duration>(PetSeconds(seconds));
}

// Seconds since 1970 as a real number.
inline double secondsSince1970(PetDate date) {
    return std::chrono::duration_cast<PetSeconds>(date.time_since_epoch()).count();
}

class PetTimeSource {
public:
    virtual ~PetTimeSource() = default;
    // Seconds on a monotonic clock (the system uptime).
    virtual double uptime() const = 0;
    virtual PetDate now() const = 0;
};

// The system's clocks.
std::shared_ptr<PetTimeSource> systemPetTimeSource();

// A clock that moves only when told to, for tests.
class ManualPetTimeSource : public PetTimeSource {
public:
    explicit ManualPetTimeSource(double uptime = 1000,
                                 PetDate now = PetDate{} + std::chrono::hours(24 * 365 * 50))
        : uptime_(uptime), now_(now) {}
    double uptime() const override { return uptime_; }
    PetDate now() const override { return now_; }
    // Moves both clocks on by the same amount.
    void advance(double seconds) {
        uptime_ += seconds;
        now_ = addingSeconds(now_, seconds);
    }

private:
    double uptime_;
    PetDate now_;
};

} // namespace velvo
