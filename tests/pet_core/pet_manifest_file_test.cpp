#include "pet/pet_manifest_file.h"
#include "pet_fixtures.h"

#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

namespace velvo {
namespace {

class PetManifestFileTest : public ::testing::Test {
protected:
    platform::PrivateTemporaryDirectory folder_{"velvo-manifest-"};
    std::filesystem::path pet_ = folder_.path() / "pet";

    void SetUp() override { std::filesystem::create_directories(pet_); }

    // The sentence loading the pet's manifest fails with, or "loaded".
    std::string loadFailure() {
        try {
            loadPetManifest(pet_);
        } catch (const std::exception& error) {
            return describeManifestDecodingFailure(error);
        }
        return "loaded";
    }
};

TEST_F(PetManifestFileTest, LoadsAndDecodesTheManifest) {
    testing::writeBytes(pet_ / "manifest.json", R"({"name": "团子"})");
    EXPECT_EQ(loadPetManifest(pet_).name, "团子");
}

TEST_F(PetManifestFileTest, DecodingFailuresKeepTheirSentence) {
    testing::writeBytes(pet_ / "manifest.json", "");
    EXPECT_EQ(loadFailure(), "不是合法的 JSON");
}

TEST_F(PetManifestFileTest, RefusesWhatIsNotARegularFileOfBoundedSize) {
    const auto manifest = pet_ / "manifest.json";
    EXPECT_EQ(loadFailure(), "No such file or directory");

    testing::writeBytes(folder_.path() / "elsewhere.json", "{}");
    std::filesystem::create_symlink(folder_.path() / "elsewhere.json", manifest);
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos);
    std::filesystem::remove(manifest);

    ASSERT_EQ(mkfifo(manifest.c_str(), 0600), 0); // would block a plain read for ever
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos);
    std::filesystem::remove(manifest);

    std::filesystem::create_directory(manifest);
    EXPECT_NE(loadFailure().find("不是普通文件"), std::string::npos);
    std::filesystem::remove(manifest);

    testing::writeBytes(manifest, std::string(64, ' ') + "{}");
    try {
        readManifestBytes(manifest, 32);
        ADD_FAILURE() << "read a file above the cap";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    EXPECT_EQ(readManifestBytes(manifest, 66).size(), 66u);
}

} // namespace
} // namespace velvo
