// The entry point every fuzz target defines: libFuzzer calls it with each input it makes, the
// seed runner with each file of the seed corpus. A target returns normally for any input the
// parser accepts or refuses; anything else (a crash, a sanitizer report, an exception the
// parser does not promise, a broken invariant) ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace velvo::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant is a finding like a crash; abort() lets both runners report it with the
// input that caused it.
inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace velvo::fuzz
