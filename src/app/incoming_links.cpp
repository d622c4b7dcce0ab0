/*
 * Decides whether links wait, are handled or are dropped, and turns the pairing links among them
 * into calls on an IncomingLinkSteps object.
 */
#include "app/incoming_links.h"

namespace velvo {

LinkArrival linkArrival(bool didFinishLaunching, bool isPlayerMode) {
    // Checked before the mode, so an early link is queued even when isPlayerMode is false.
    if (!didFinishLaunching) {
        return LinkArrival::queued;
    }
    return isPlayerMode ? LinkArrival::handled : LinkArrival::dropped;
}

std::vector<QUrl> pairingLinks(const std::vector<QUrl>& urls) {
    std::vector<QUrl> kept;
    const QString scheme = QString::fromLatin1(pairingLinkScheme.data(), pairingLinkScheme.size());
    for (const QUrl& url : urls) {
        if (url.scheme().compare(scheme, Qt::CaseInsensitive) == 0) {
            kept.push_back(url);
        }
    }
    return kept;
}

void handleIncomingLinks(const std::vector<QUrl>& urls, IncomingLinkSteps& steps) {
    const std::vector<QUrl> links = pairingLinks(urls);
    if (links.empty()) {
        return;
    }
    steps.showPetLibrary();
    for (const QUrl& link : links) {
        // FullyEncoded keeps special characters percent-encoded: a space goes on as %20.
        steps.connectAccount(link.toString(QUrl::FullyEncoded).toStdString());
    }
}

} // namespace velvo
