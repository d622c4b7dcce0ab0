/*
 * Takes the archive steps of an import through the application object, with packs that a Python
 * script builds on the spot. A good pack is checked, then extracted into a folder the test has
 * just created, while a pack with a climbing path is refused at the check. The path rule and the
 * command runner are then called through the same object.
 */
#include "app/app_delegate.h"
#include "library/pet_pack_import_error.h"
#include "library/petpack_archive_extract.h"
#include "platform/child_process.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fatal assertion inside a helper ends only the helper, so the calling test carries on after a
// failed build.
void build(const std::string& fixture, const fs::path& output) {
    auto run = platform::runProcess("/usr/bin/python3", {VELVO_PETPACK_FIXTURES, fixture, output},
                                    {}, 120s, 1 << 20);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
}

// The import's calling order through the application object: check, then extract into a
// staging folder the caller made.
TEST(AppDelegateArchive, ChecksAndExtractsInTheImportsOrder) {
    setPetPackExtractorPath(fs::path(VELVO_PETPACK_EXTRACTOR));
    testing::ScratchDirectory scratch;
    AppDelegate application;
    build("good", scratch / "good.petpack");
    build("parent", scratch / "parent.petpack");

    application.preflightPetPack(scratch / "good.petpack");
    fs::create_directory(scratch / "staging");
    application.extractPetPack(scratch / "good.petpack", scratch / "staging");
    EXPECT_TRUE(fs::is_regular_file(scratch / "staging" / "manifest.json"));

    EXPECT_THROW(application.preflightPetPack(scratch / "parent.petpack"), PetPackImportError);
    EXPECT_TRUE(application.isSafeArchivePath("sprites/0001.png"));
    EXPECT_FALSE(application.isSafeArchivePath("a//b"));
    auto run = application.runArchiveCommand("/bin/sh", {"-c", "printf %s \"$LC_ALL\""}, 10s, 16);
    EXPECT_EQ(run.output, "C");
    // The path was set by a free function, not on the object, so it is cleared here for whatever
    // test runs next.
    setPetPackExtractorPath(std::nullopt);
}

} // namespace
} // namespace velvo
