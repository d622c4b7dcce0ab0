// The service-base parser over arbitrary text (a setting or VELVO_API_BASE).
#include "account_link/pet_link_server_base.h"
#include "fuzz_target.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = velvo::fuzz::bytesOf(data, size);
    auto base = velvo::normalizedPetLinkServerBase(text);
    if (base) {
        // The credential never travels in the clear: https, or http to this machine only.
        const QUrl url(QString::fromStdString(*base), QUrl::StrictMode);
        const bool https = base->starts_with("https://");
        const bool loopbackHttp = base->starts_with("http://") &&
                                  velvo::isLoopbackHost(url.host(QUrl::FullyEncoded).toStdString());
        velvo::fuzz::require(https || loopbackHttp);
        // A normalised base normalises to itself, so a stored base keeps its origin.
        velvo::fuzz::require(velvo::normalizedPetLinkServerBase(*base) == base);
        velvo::fuzz::require(velvo::isSamePetLinkOrigin(*base, text));
    }
    return 0;
}
