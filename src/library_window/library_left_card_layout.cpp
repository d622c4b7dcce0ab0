#include "library_window/library_left_card_layout.h"

#include <algorithm>

namespace velvo {

LibraryLeftCardLayout libraryLeftCardLayout(std::size_t collectionCount, CollectionsFetch fetch,
                                            std::size_t petCount) {
    LibraryLeftCardLayout layout;
    const int shown =
        static_cast<int>(std::min<std::size_t>(collectionCount, libraryMaximumCollectionCards));
    for (int index = 0; index < shown; ++index) {
        layout.collectionCards.push_back({12, 280 - 46 * index, 194, 42});
    }
    const int lastCardY = shown == 0 ? 280 : 280 - 46 * (shown - 1);
    if (collectionCount == 0) {
        layout.collectionNote =
            fetch == CollectionsFetch::running ? "正在加载集合…" : "还没有主题集合";
        // In the first card's place: lower down it would run into the pet list's heading.
        layout.collectionNoteFrame = {18, 290, 182, 22};
    } else if (collectionCount > libraryMaximumCollectionCards) {
        layout.collectionNote = "还有 " + std::to_string(collectionCount - 3) + " 个集合";
        layout.collectionNoteFrame = {18, lastCardY - 24, 182, 18};
    }

    int headingY =
        collectionCount > libraryMaximumCollectionCards ? lastCardY - 66 : lastCardY - 54;
    headingY = std::max(headingY, 108);
    layout.petHeading = "我的桌宠  ·  " + std::to_string(petCount);
    layout.petHeadingFrame = {18, headingY, 180, 22};
    if (petCount == 0) {
        layout.emptyLibraryHint = "还没有宠物\n\n在网页登录后生成配对码\n连接账号即可同步过来";
        layout.emptyLibraryHintFrame = {18, 28, 182, 70};
    } else {
        layout.petList = DesignFrame{10, 16, 198, headingY - 28};
        // Beside no collection or one, the list holds three rows and a fourth pet brings the
        // scroller; more cards leave less room, and a row cut off below must still be
        // reachable.
        const bool fits =
            static_cast<long long>(petCount) * libraryPetRowHeight <= layout.petList->height;
        layout.scroller = fits ? PetListScroller::none : PetListScroller::vertical;
    }
    return layout;
}

} // namespace velvo
