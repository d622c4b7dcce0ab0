// Links handed to the program by the desktop (a browser following a pairing link starts
// `velvo LINK`, which reaches the running instance).
#include "app/app_delegate.h"

#include "platform/log.h"

namespace velvo {

class AppDelegate::OwnIncomingLinkSteps : public IncomingLinkSteps {
public:
    explicit OwnIncomingLinkSteps(AppDelegate& application) : application_(application) {}
    void showPetLibrary() override { application_.showPetLibrary(); }
    void connectAccount(const std::string& pairInput) override {
        application_.connectAccount(pairInput);
    }

private:
    AppDelegate& application_;
};

void AppDelegate::applicationOpenURLs(const std::vector<QUrl>& urls) {
    if (urls.empty()) {
        return;
    }
    switch (linkArrival(didFinishLaunching, isPlayerMode)) {
    case LinkArrival::queued:
        pendingOpenURLs.insert(pendingOpenURLs.end(), urls.begin(), urls.end());
        return;
    case LinkArrival::handled:
        handleIncomingURLs(urls);
        return;
    case LinkArrival::dropped:
        return;
    }
}

void AppDelegate::handleIncomingURLs(const std::vector<QUrl>& urls) {
    const std::size_t count = pairingLinks(urls).size();
    if (count > 0) {
        // The links themselves may carry a pairing code: only their number is logged.
        platform::systemLog("received " + std::to_string(count) + " pairing link" +
                            (count == 1 ? "" : "s"));
    }
    // Raising the library window is what brings the program to the front on this desktop.
    OwnIncomingLinkSteps own(*this);
    handleIncomingLinks(urls, incomingLinkSteps_ ? *incomingLinkSteps_ : own);
}

} // namespace velvo
