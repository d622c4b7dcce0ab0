#pragma once

// What happens to links the desktop hands to the program (a second start with a link, or the
// program started by one): before launch finished they wait; in player mode pairing links go
// to the account link after the library window opened once; in single-pet mode links are
// dropped. Free of widgets; the application object carries the steps out.

#include <QUrl>
#include <string>
#include <vector>

namespace velvo {

inline constexpr std::string_view pairingLinkScheme = "quillet";

// Where one hand-over of links goes.
enum class LinkArrival { queued, handled, dropped };

LinkArrival linkArrival(bool didFinishLaunching, bool isPlayerMode);

// The steps a hand-over leads to, carried out in this order.
class IncomingLinkSteps {
public:
    virtual ~IncomingLinkSteps() = default;
    // Opens or raises the library window (which brings the program to the front).
    virtual void showPetLibrary() = 0;
    // Hands one pairing link, as its absolute text, to the account link.
    virtual void connectAccount(const std::string& pairInput) = 0;
};

// The pairing links of a hand-over, in order: links whose scheme is "quillet" in any case.
std::vector<QUrl> pairingLinks(const std::vector<QUrl>& urls);

// Handles one hand-over: nothing without a pairing link; otherwise the library once, then
// each pairing link in order.
void handleIncomingLinks(const std::vector<QUrl>& urls, IncomingLinkSteps& steps);

} // namespace velvo
