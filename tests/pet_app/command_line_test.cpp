/*
 * Checks how an argument list becomes a command and how a pet directory becomes the record that
 * command works on. An exact match of option and argument count gives one of two command types;
 * anything else gives no mode, which means an ordinary start of the application. Records take
 * their identity from the resolved directory and their name from the manifest.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, RecognisesTheReplaceForm) {
    const auto mode =
        recognizeCommandLineMode({"velvo", "--replace-custom-video", "/pets/a", "wave", "v.mp4"});
    ASSERT_TRUE(mode);
    // std::get throws if the other command was recognised, so this checks the form as well as the
    // fields. The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(std::get<ReplaceCustomVideoCommand>(*mode),
              (ReplaceCustomVideoCommand{"/pets/a", "wave", "v.mp4"}));
}

TEST(CommandLine, RecognisesTheRestoreForm) {
    const auto mode =
        recognizeCommandLineMode({"velvo", "--restore-custom-action", "/pets/a", "wave"});
    ASSERT_TRUE(mode);
    EXPECT_EQ(std::get<RestoreCustomActionCommand>(*mode),
              (RestoreCustomActionCommand{"/pets/a", "wave"}));
}

class OtherCommandLinesTest : public ::testing::TestWithParam<Arguments> {};

TEST_P(OtherCommandLinesTest, StartTheApplication) {
    EXPECT_FALSE(recognizeCommandLineMode(GetParam()));
}

// Near misses: no option, too few or too many arguments, the option out of first place, different
// letter case, and a single dash.
INSTANTIATE_TEST_SUITE_P(
    Forms, OtherCommandLinesTest,
    ::testing::Values(Arguments{"velvo"}, Arguments{"velvo", "--replace-custom-video"},
                      Arguments{"velvo", "--restore-custom-action", "/pets/a", "wave", "x"},
                      Arguments{"velvo", "--replace-custom-video", "/pets/a", "wave"},
                      Arguments{"velvo", "--replace-custom-video", "/pets/a", "wave", "v", "x"},
                      Arguments{"velvo", "/pets/a", "--restore-custom-action", "wave"},
                      Arguments{"velvo", "--Restore-Custom-Action", "/pets/a", "wave"},
                      Arguments{"velvo", "-restore-custom-action", "/pets/a", "wave"}));

TEST(CommandLine, RecordOfThePetDirectory) {
    PetManifest manifest;
    manifest.name = " 团子 ";
    const PetRecord record = commandLinePetRecord("/pets/mochi", manifest);
    EXPECT_EQ(record.id, "mochi");
    EXPECT_EQ(record.name, " 团子 "); // unchanged, not trimmed
    EXPECT_FALSE(record.characterID);
    EXPECT_FALSE(record.libraryWarning);
    EXPECT_FALSE(record.isDegraded);
    EXPECT_TRUE(record.canActivate);
}

TEST(CommandLine, RecordIdIgnoresATrailingSlash) {
    // std::filesystem gives an empty filename for a path ending in a slash, so the slash must be
    // dropped before the id is taken.
    EXPECT_EQ(commandLinePetRecord("/pets/mochi/", {}).id, "mochi");
    EXPECT_EQ(commandLinePetRecord("mochi", {}).id, "mochi");
}

TEST(CommandLine, RelativeAndEmptyDirectoriesResolveAgainstTheWorkingDirectory) {
    const std::filesystem::path here = std::filesystem::current_path();
    const PetRecord relative = commandLinePetRecord("pets/./mochi/", {});
    EXPECT_EQ(relative.baseURL, here / "pets" / "mochi");
    EXPECT_EQ(relative.id, "mochi");
    // The empty argument is the working directory itself, not the root folder.
    for (const char* argument : {"", ".", "./"}) {
        SCOPED_TRACE(argument);
        const PetRecord record = commandLinePetRecord(argument, {});
        // Paths compare element by element and a trailing slash counts as an element, so the
        // result must carry none to equal the working directory.
        EXPECT_EQ(record.baseURL, here);
        EXPECT_EQ(record.id, here.filename().string());
        EXPECT_EQ(commandLinePetDirectory(argument), here);
    }
    // The root is the exception: dropping its slash would leave an empty path, which stands for
    // the working directory.
    EXPECT_EQ(commandLinePetRecord("/", {}).baseURL, std::filesystem::path("/"));
}

TEST(CommandLine, RecordNameDefaultsOnlyWhenAbsent) {
    EXPECT_EQ(commandLinePetRecord("/pets/a", {}).name, "测试桌宠");
    PetManifest empty;
    // An empty name is still a name that was given, so the default must not replace it.
    empty.name = "";
    EXPECT_EQ(commandLinePetRecord("/pets/a", empty).name, "");
}

TEST(CommandLine, UnreadableManifestFailsWithoutAResultLine) {
    ::testing::internal::CaptureStdout();
    // Capturing starts before the run and ends when the text is fetched below; the directory does
    // not exist, so there is no manifest to read.
    const int status = runCommandLineMode(RestoreCustomActionCommand{"/nonexistent/pet", "wave"});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(status, 0);
}

} // namespace
} // namespace velvo
