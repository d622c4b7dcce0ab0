// The entry point of the digest module (built as a module of its own, not into the program):
// SHA-256 by OpenSSL.
#include "account_link/pet_link_digest_module.h"

#include <algorithm>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace velvo {
namespace {

// Wraps one OpenSSL digest context for its whole life: set up by the constructor, fed by update,
// ended by finish. The OpenSSL calls used here return 1 on success; other results become
// exceptions.
class OpenSSLSHA256 final : public PetLinkSHA256Context {
public:
    OpenSSLSHA256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    void update(const void* data, std::size_t size) override {
        if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
    }
    std::array<unsigned char, petLinkSHA256Bytes> finish() override {
        // OpenSSL gets a buffer of the largest digest size it may write; the length it reports
        // must be 32 before the bytes are copied into the result.
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
            length != petLinkSHA256Bytes) {
            throw std::runtime_error("SHA-256 failed");
        }
        std::array<unsigned char, petLinkSHA256Bytes> result{};
        std::copy_n(digest.begin(), petLinkSHA256Bytes, result.begin());
        return result;
    }

private:
    // Lets unique_ptr free the context through OpenSSL, also when the constructor throws after
    // allocating it.
    struct Deleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> context_;
};

} // namespace
} // namespace velvo

// C linkage keeps the symbol name unmangled, so it matches petLinkDigestEntrySymbol, and default
// visibility exports it from the module. The entry is static, so the returned pointer stays good
// after the call.
extern "C" __attribute__((visibility("default"))) const velvo::PetLinkDigestEntry*
velvoPetLinkDigestEntry() {
    static const velvo::PetLinkDigestEntry entry{
        .newSHA256 = []() -> velvo::PetLinkSHA256Context* { return new velvo::OpenSSLSHA256(); },
    };
    return &entry;
}
