#pragma once

#include "library/persisted_library_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/stat.h>

namespace velvo {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the origin of the stamps' times.
inline constexpr std::int64_t referenceDateUnixSeconds = 978307200;

// A file time as the stamps hold it: seconds since 2001-01-01 00:00:00 UTC.
inline double secondsSinceReferenceDate(const struct timespec& time) {
    return static_cast<double>(static_cast<std::int64_t>(time.tv_sec) - referenceDateUnixSeconds) +
           static_cast<double>(time.tv_nsec) * 1e-9;
}

} // namespace velvo

// Hashing covers exactly the four fields that equality compares.
template <> struct std::hash<velvo::PetLibraryStamp> {
    std::size_t operator()(const velvo::PetLibraryStamp& stamp) const noexcept {
        std::size_t seed = std::hash<std::string>{}(stamp.id);
        auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        // +0.0 and −0.0 compare equal, so they must hash alike.
        auto time = [](double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); };
        mix(time(stamp.directoryModifiedAt));
        mix(time(stamp.manifestModifiedAt));
        mix(std::hash<std::int64_t>{}(stamp.manifestSize));
        return seed;
    }
};
