// The boundary between the program and its digest module. OpenSSL's libcrypto (about 1.4 MB
// resident) is loaded only when the account link first hashes something: the SHA-256 the
// account link takes lives in a module of its own, opened then, and reached through this
// interface.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace velvo {

inline constexpr std::size_t petLinkSHA256Bytes = 32;

// One SHA-256 being taken. Both calls throw std::runtime_error("SHA-256 failed") when the
// library fails.
class PetLinkSHA256Context {
public:
    virtual ~PetLinkSHA256Context() = default;
    virtual void update(const void* data, std::size_t size) = 0;
    // The digest of everything given so far; the context is spent.
    virtual std::array<unsigned char, petLinkSHA256Bytes> finish() = 0;
};

// What the module offers: its one entry point, a function of no arguments, gives it.
struct PetLinkDigestEntry {
    // A fresh context the caller owns; throws std::runtime_error("SHA-256 is not available")
    // when the library has none.
    PetLinkSHA256Context* (*newSHA256)();
};
inline constexpr const char* petLinkDigestEntrySymbol = "velvoPetLinkDigestEntry";
inline constexpr const char* petLinkDigestModuleName = "libvelvo_pet_link_digest.so";

// In the program: a fresh context from the module, opened by the first call. Throws
// std::runtime_error("SHA-256 is not available") when the module cannot be loaded either.
std::unique_ptr<PetLinkSHA256Context> newPetLinkSHA256();

} // namespace velvo
