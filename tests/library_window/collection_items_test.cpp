// The theme collections' rules on a link store and pets directory given as plain values.
#include "library_window/collection_items.h"

#include <gtest/gtest.h>
#include <set>

namespace velvo {
namespace {

// Every item gets position 0 and no name, so any order in the results can come only from the order
// of the ids given.
PetLinkCollectionSummary collectionOf(std::vector<std::string> petIds) {
    PetLinkCollectionSummary collection;
    collection.id = "c";
    collection.title = "森林";
    for (auto& id : petIds) {
        collection.items.push_back({.id = std::move(id), .name = std::nullopt, .position = 0});
    }
    return collection;
}

// Only the pet id and the folder matter to these rules; the other fields are filler.
PetLinkState link(std::string petId, std::string folder) {
    return {.petId = std::move(petId),
            .serverBase = "http://x",
            .localDirId = std::move(folder),
            .contentHash = {},
            .files = {}};
}

// A store and the folders that exist, as the rules see them.
struct World {
    std::vector<PetLinkState> links;
    std::set<std::string> folders;

    // The returned function keeps a pointer to this World, so the World must outlive it. The first
    // matching link wins, as in the snapshot.
    CollectionLinkLookup lookup() const {
        return [this](const std::string& petId) -> std::optional<PetLinkState> {
            for (const auto& l : links) {
                if (l.petId == petId) {
                    return l;
                }
            }
            return std::nullopt;
        };
    }
    // Installed is judged by the link's folder, not by the pet id: a link whose folder is gone
    // counts as not installed.
    LinkedPetInstalled installed() const {
        return [this](const PetLinkState& l) { return folders.contains(l.localDirId); };
    }
};

TEST(CollectionItems, InstalledMissingAndOverviewAreComplementsInItemOrder) {
    // s1 installed; s2 linked but its folder deleted; s3 never linked; s4 installed but not
    // listed in the library; s1 named twice.
    const World world{.links = {link("s1", "mochi"), link("s2", "gone"), link("s4", "hidden")},
                      .folders = {"mochi", "hidden"}};
    const auto collection = collectionOf({"s2", "s1", "s3", "s4", "s1"});

    // Walking s2, s1, s3, s4, s1: s2 has no folder and s3 no link, so both drop out, and s1 gives
    // "mochi" each time it is named.
    EXPECT_EQ(collectionInstalledPetIDs(collection, world.lookup(), world.installed()),
              (std::vector<std::string>{"mochi", "hidden", "mochi"}));

    std::vector<std::string> missing;
    for (const auto& item : collectionMissingItems(collection, collectionLinkSnapshot(world.links),
                                                   world.installed())) {
        missing.push_back(item.id);
    }
    EXPECT_EQ(missing, (std::vector<std::string>{"s2", "s3"}));
    // With an empty snapshot nothing is linked, so all five items are missing, the repeated s1
    // included.
    EXPECT_EQ(collectionMissingItems(collection, {}, world.installed()).size(), 5u);

    std::vector<PetRecord> pets(2);
    pets[0].id = "mochi";
    pets[0].name = "糯米";
    pets[1].id = "other";
    std::vector<std::string> shown;
    for (const auto& pet :
         collectionOverviewPets(collection, world.lookup(), world.installed(), pets)) {
        shown.push_back(pet.name);
    }
    // "hidden" is installed but has no library record, so it is left out. The shown name comes
    // from that record, as the collection's items carry none.
    EXPECT_EQ(shown, (std::vector<std::string>{"糯米", "糯米"}));
}

TEST(CollectionItems, ASnapshotKeepsTheFirstRecordOfAPetId) {
    const auto snapshot = collectionLinkSnapshot({link("s1", "first"), link("s1", "second")});
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot.at("s1").localDirId, "first");
}

// The carousel's present title, the number of pets ready and the timer's state, with the step that
// must follow from them.
struct ProgressCase {
    const char* name;
    std::string carouselTitle;
    std::size_t ready;
    CarouselTimer timer;
    CarouselProgress expected;
};

class CollectionInstallProgressTest : public ::testing::TestWithParam<ProgressCase> {};

// The collection being installed is always "森林"; only the carousel's side varies.
TEST_P(CollectionInstallProgressTest, Decides) {
    const auto& c = GetParam();
    EXPECT_EQ(collectionInstallProgress(c.carouselTitle, "森林", c.ready, c.timer), c.expected);
}

// The title is looked at first: another collection's carousel is left alone even with three pets
// ready. With no carousel one ready pet is enough to start it, but under the same title the timer
// starts only from the second pet and only if it is stopped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectionInstallProgressTest,
    ::testing::Values(ProgressCase{"NoCarouselYetFirstPetStarts", "", 1, CarouselTimer::stopped,
                                   CarouselProgress::updateAndStart},
                      ProgressCase{"NoCarouselNoPetOnlyUpdates", "", 0, CarouselTimer::stopped,
                                   CarouselProgress::update},
                      ProgressCase{"AnotherTitleIsLeftAlone", "海边", 3, CarouselTimer::running,
                                   CarouselProgress::leaveAlone},
                      ProgressCase{"SameTitleOnePetStaysAsItIs", "森林", 1, CarouselTimer::stopped,
                                   CarouselProgress::update},
                      ProgressCase{"SameTitleSecondPetGetsTheTimer", "森林", 2,
                                   CarouselTimer::stopped, CarouselProgress::updateAndStart},
                      ProgressCase{"SameTitleTimerRunningOnlyUpdates", "森林", 3,
                                   CarouselTimer::running, CarouselProgress::update}),
    [](const auto& info) { return std::string(info.param.name); });

// The showable set holds the indexes that can be shown; an empty expected value means the carousel
// must stay where it is.
struct AdvanceCase {
    const char* name;
    std::size_t count;
    std::size_t index;
    std::set<std::size_t> showable;
    std::optional<std::size_t> expected;
};

class NextCarouselIndexTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(NextCarouselIndexTest, Moves) {
    const auto& c = GetParam();
    EXPECT_EQ(
        nextCarouselIndex(c.count, c.index, [&](std::size_t i) { return c.showable.contains(i); }),
        c.expected);
}

// The search starts after the current index and tries that index last: from 2 of 4 it tries 3, 0,
// then 1. A stale index wraps as well: (5 + 1) mod 2 = 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextCarouselIndexTest,
    ::testing::Values(AdvanceCase{"ToTheNext", 3, 0, {0, 1, 2}, 1},
                      AdvanceCase{"WrapsAfterTheLast", 3, 2, {0, 1, 2}, 0},
                      AdvanceCase{"SkipsOneThatCannotBeShown", 3, 0, {0, 2}, 2},
                      AdvanceCase{"SkipsAndWraps", 4, 2, {1}, 1},
                      AdvanceCase{"OnlyItselfComesBackToItself", 3, 1, {1}, 1},
                      AdvanceCase{"NoneLeavesTheIndex", 3, 1, {}, std::nullopt},
                      AdvanceCase{"AnIndexPastTheEndStillWraps", 2, 5, {0, 1}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With no pet ready the text names the collection, and from the first ready pet on it gives counts
// instead.
TEST(CollectionTexts, ReadAsTheUserSeesThem) {
    EXPECT_EQ(collectionPreparingStatus("森林", 0, 2), "正在准备“森林”…");
    EXPECT_EQ(collectionPreparingStatus("森林", 1, 2), "已先启用 1 只，正在后台补齐 2 只…");
    // The number shown is the pet being worked on, not those finished: 1 done of 3 reads 2/3.
    EXPECT_EQ(collectionInstallProgressStatus(1, 3), "正在补齐桌宠 2/3 · 已可先使用");
    // A single pet has nothing to switch to, so the 15 seconds are not mentioned.
    EXPECT_EQ(collectionCarouselStatus("森林", 1, 15), "当前桌宠集合：“森林” · 已设置");
    EXPECT_EQ(collectionCarouselStatus("森林", 2, 15), "当前桌宠集合：“森林” · 每 15 秒切换");
    EXPECT_EQ(collectionIncompleteMessage(2, "网络不可用"), "有 2 只桌宠没有安装成功：网络不可用");
}

} // namespace
} // namespace velvo
