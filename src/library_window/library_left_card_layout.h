// Where the left card of the library window puts its theme-collection cards and its pet list,
// from the number of collections and pets alone. Frames are in the card's design coordinates
// (218 x 420, origin bottom left, y up).
#pragma once

#include <QRect>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

inline constexpr int libraryLeftCardWidth = 218;
inline constexpr int libraryLeftCardHeight = 420;
inline constexpr int libraryMaximumCollectionCards = 3;
// The height of one row of the pet list.
inline constexpr int libraryPetRowHeight = 52;

enum class CollectionsFetch { idle, running };
enum class PetListScroller { none, vertical };

struct DesignFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DesignFrame&) const = default;
};

struct LibraryLeftCardLayout {
    std::vector<DesignFrame> collectionCards;
    // The line under the cards when there are more collections than cards, or when there are
    // none: its text and frame.
    std::optional<std::string> collectionNote;
    DesignFrame collectionNoteFrame;
    std::string petHeading;
    DesignFrame petHeadingFrame;
    // The list of pets, or the hint for an empty library.
    std::optional<DesignFrame> petList;
    PetListScroller scroller = PetListScroller::none;
    std::optional<std::string> emptyLibraryHint;
    DesignFrame emptyLibraryHintFrame;
};

LibraryLeftCardLayout libraryLeftCardLayout(std::size_t collectionCount, CollectionsFetch fetch,
                                            std::size_t petCount);

} // namespace velvo
