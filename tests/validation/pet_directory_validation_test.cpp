/*
 * Runs the directory validator over a table of small pet folders, in its three modes, and compares
 * the outcome with the expected error, payload and user message. A row's builder fills a fresh
 * fixture, then quick, full and strict validation run on that same folder in turn. The rows show
 * how the modes differ: quick looks at the manifest, the count limits and the first idle frame,
 * full adds the search for links and the measuring of images, and strict adds pixel decoding and
 * the schema version. The tests at the end cover the returned manifest, the log line and a missing
 * folder.
 */
#include "library/pet_directory_validation.h"

#include "library/pet_pack_import_error.h"
#include "platform/log.h"
#include "support/pet_fixture.h"
#include "support/test_files.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velvo {
namespace {

using testing::PetFixture;
using json = nlohmann::json;

// The outcome expected from one validator mode: success, or one error with its payload and
// its user message.
struct Outcome {
    // While this is true the other three fields are not compared.
    bool succeeds = true;
    PetPackImportError::Case kind = PetPackImportError::Case::unsafeContents;
    std::string payload;
    std::string message;
};

// The defaults alone describe success.
const Outcome ok{};
const Outcome unsafe{false, PetPackImportError::Case::unsafeContents, "",
                     "宠物包包含不安全的文件路径，已拒绝导入。"};
const Outcome limits{false, PetPackImportError::Case::resourceLimitsExceeded, "",
                     "宠物包的动画数量或图片尺寸超过安全上限。"};
const Outcome noIdle{false, PetPackImportError::Case::missingIdle, "",
                     "宠物包缺少可用的 idle 待机动画。"};
// The path appears twice, as the payload and at the end of the message, exactly as the manifest
// spells it.
Outcome frame(const std::string& path) {
    return {false, PetPackImportError::Case::invalidFrame, path, "宠物包中的动画帧无效：" + path};
}
Outcome manifest(const std::string& detail) {
    return {false, PetPackImportError::Case::invalidManifest, detail,
            "宠物包的 manifest.json 无法使用：" + detail};
}
// The version is expected here without surrounding blanks, even when the manifest has them.
Outcome schema(const std::string& version) {
    return {false, PetPackImportError::Case::incompatibleSchemaVersion, version,
            "这个宠物包的格式版本是 " + version + "，当前桌宠版本还不认识它，请先升级桌宠再导入。"};
}

// One row of the table. The builder runs once, and the three outcomes belong to the one folder it
// leaves behind.
struct Case {
    std::string name;
    std::function<void(const PetFixture&)> build;
    Outcome quick;    // library scan: false, false, false
    Outcome recovery; // journal recovery: false, true, false
    Outcome adoption; // adoption: true, true, true
};

const std::string idle0 = "sprites/idle/0.png";

// A pet with `count` actions (idle among them when asked), one frame each.
void writeActions(const PetFixture& pet, int count, bool withIdle) {
    // A single tiny file serves all the actions, so only their number can reach a limit.
    pet.writePNG("f.png", 4, 4);
    std::map<std::string, json> actions;
    for (int index = 0; index < count; ++index) {
        // With idle, a count of 33 gives idle and custom-1 to custom-32; without it, custom-0 to
        // custom-32.
        actions[(withIdle && index == 0) ? "idle" : "custom-" + std::to_string(index)] =
            json::array({"f.png"});
    }
    pet.writeManifest(PetFixture::manifestWith(actions));
}

// Idle lists `count` frame paths, all the same file.
void writeFramePaths(const PetFixture& pet, int count) {
    // The repeated path is measured once, 16 pixels in all, which keeps the pixel budget out of
    // the path count rows.
    pet.writePNG("f.png", 4, 4);
    pet.writeManifest(
        PetFixture::manifestWith({{"idle", json(std::vector<std::string>(count, "f.png"))}}));
}

// 190 spellings of one 1024 × 1024 frame plus an 860 × 896 frame: exactly 200,000,000 pixels.
// Each distinct path string is measured, so "./" prefixes count again.
void writePixelBudget(const PetFixture& pet, bool withPicture) {
    // The sum is 190 × 1,048,576 = 199,229,440, plus 860 × 896 = 770,560, which makes 200,000,000.
    pet.writePNG("big.png", 1024, 1024);
    pet.writePNG("rest.png", 860, 896);
    if (withPicture) {
        // One more pixel gives 200,000,001 and passes the budget by the smallest possible step.
        pet.writePNG("pet.png", 1, 1);
    }
    json frames = json::array({"rest.png"});
    std::string spelling = "big.png";
    for (int index = 0; index < 190; ++index) {
        frames.push_back(spelling);
        // The spellings run "big.png", "./big.png", "././big.png" and so on: different strings
        // that open the same file.
        spelling = "./" + spelling;
    }
    pet.writeManifest(PetFixture::manifestWith({{"idle", frames}}));
}

// The outcomes in a row stand in the order quick, recovery, adoption. A row that changes from ok
// to an error between two columns marks a check that only the later mode makes.
std::vector<Case> cases() {
    return {
        {"minimal pet", [](const PetFixture& pet) { pet.writeMinimalPet(); }, ok, ok, ok},
        {"frame is a symbolic link",
         [](const PetFixture& pet) {
             // The target is a good image inside the pet, so the link itself is the only reason to
             // refuse. Quick blames the frame, while the other modes report unsafe contents.
             pet.writePNG("real.png", 8, 8);
             pet.symlink(idle0, pet / "real.png");
             pet.writeManifest(PetFixture::manifestWith({{"idle", {idle0}}}));
         },
         frame(idle0), unsafe, unsafe},
        {"frame folder is a symbolic link",
         [](const PetFixture& pet) {
             // Here the frame is a regular file and the link is one of its parent folders, so
             // looking at the last path component alone would not find it.
             pet.writePNG("real/0.png", 8, 8);
             pet.makeFolder("sprites");
             pet.symlink("sprites/idle", pet / "real");
             pet.writeManifest(PetFixture::manifestWith({{"idle", {idle0}}}));
         },
         frame(idle0), unsafe, unsafe},
        {"frame folder links outside the pet",
         [](const PetFixture& pet) {
             // The image is saved directly because it belongs outside the pet folder.
             QImage(8, 8, QImage::Format_ARGB32)
                 .save(QString::fromStdString((pet.outside() / "0.png").string()));
             pet.makeFolder("sprites");
             pet.symlink("sprites/idle", pet.outside());
             pet.writeManifest(PetFixture::manifestWith({{"idle", {idle0}}}));
         },
         frame(idle0), unsafe, unsafe},
        {"pet.png is a symbolic link",
         [](const PetFixture& pet) {
             pet.writeMinimalPet();
             // The name has to be free first, since a symbolic link cannot be created over an
             // existing file.
             std::filesystem::remove(pet / "pet.png");
             pet.symlink("pet.png", pet / idle0);
         },
         ok, unsafe, unsafe},
        {"unused symbolic link deep in the tree",
         [](const PetFixture& pet) {
             pet.writeMinimalPet();
             // The manifest does not mention this link. Quick passes because it does not search
             // the tree; the other modes refuse a link wherever they meet one outside the journal
             // folders.
             pet.symlink("extra/deeper/link", "/etc/passwd");
         },
         ok, unsafe, unsafe},
        {"symbolic link inside a journal folder is not looked at",
         [](const PetFixture& pet) {
             pet.writeMinimalPet();
             // The three folder prefixes are tried together, so the row fails if the search enters
             // even one of them.
             pet.symlink(".custom-transaction-ABC/action-backup", "/etc");
             pet.symlink(".custom-preparing-ABC/x", "/etc");
             pet.symlink(".custom-rescued-ABC/x", "/etc");
         },
         ok, ok, ok},
        {"manifest.json is a symbolic link",
         [](const PetFixture& pet) {
             pet.writeMinimalPet();
             // Renaming keeps the content and frees the name. The link target is relative and
             // resolves from the link's own folder, so quick can still read the manifest through
             // it.
             std::filesystem::rename(pet / "manifest.json", pet / "real-manifest.json");
             pet.symlink("manifest.json", "real-manifest.json");
         },
         ok, unsafe, unsafe},
        {"frame climbs out with ..",
         [](const PetFixture& pet) {
             QImage(8, 8, QImage::Format_ARGB32)
                 .save(QString::fromStdString((pet.outside() / "0.png").string()));
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"../0.png"}}}));
         },
         frame("../0.png"), unsafe, unsafe},
        {"absolute frame path",
         [](const PetFixture& pet) {
             // The file exists inside the pet, so it is the absolute spelling that is refused, not
             // the place it leads to.
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(PetFixture::manifestWith({{"idle", {(pet / "0.png").string()}}}));
         },
         frame("/"), unsafe, unsafe}, // payload fixed below: the absolute path as written
        {"frame path holding a NUL byte",
         [](const PetFixture& pet) {
             // The explicit length keeps the NUL inside the string. Built from the bare literal,
             // the path would end at the NUL and name the real 0.png.
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", {std::string("0.png\0.gif", 9)}}}));
         },
         frame(std::string("0.png\0.gif", 9)), unsafe, unsafe},
        {"frame path into a journal folder",
         [](const PetFixture& pet) {
             // The link search skips this folder, so the refusal has to come from the check of the
             // frame path.
             pet.writePNG(".custom-transaction-ABC/0.png", 8, 8);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", {".custom-transaction-ABC/0.png"}}}));
         },
         frame(".custom-transaction-ABC/0.png"), unsafe, unsafe},
        {"frame path into a preparation folder after a later frame",
         [](const PetFixture& pet) {
             // Quick stops at the first idle frame, which is good, and does not reach the second
             // path.
             pet.writePNG("0.png", 8, 8);
             pet.writePNG(".custom-preparing-ABC/0.png", 8, 8);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", {"0.png", "/.custom-preparing-ABC/0.png"}}}));
         },
         ok, unsafe, unsafe},
        {"frame path reaches a journal only after standardising",
         [](const PetFixture& pet) {
             // The folder must exist, because the system resolves "sprites/.." by going through
             // it. The path begins with "sprites", so comparing only its start with the journal
             // prefix would let it pass.
             pet.makeFolder("sprites");
             pet.writePNG(".custom-transaction-ABC/0.png", 8, 8);
             pet.writeManifest(PetFixture::manifestWith(
                 {{"idle", {"sprites/../.custom-transaction-ABC/0.png"}}}));
         },
         frame("sprites/../.custom-transaction-ABC/0.png"), unsafe, unsafe},
        {"frame of 1024 pixels per side",
         [](const PetFixture& pet) {
             // 1024 is the largest side still allowed; the next two rows go one pixel over it, in
             // width and in height.
             pet.writePNG("0.png", 1024, 1024);
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}));
         },
         ok, ok, ok},
        {"frame 1025 pixels wide",
         [](const PetFixture& pet) {
             // One pixel high keeps the area at 1025, so the side limit is what fails and not the
             // pixel budget.
             pet.writePNG("0.png", 1025, 1);
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}));
         },
         ok, frame("0.png"), frame("0.png")},
        {"frame 1025 pixels high in a later action",
         [](const PetFixture& pet) {
             pet.writePNG("0.png", 8, 8);
             // The payload must be "./tall.png" as listed, not a tidied "tall.png".
             pet.writePNG("tall.png", 3, 1025);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", {"0.png"}}, {"zoom", {"./tall.png"}}}));
         },
         ok, frame("./tall.png"), frame("./tall.png")},
        {"empty frame file",
         [](const PetFixture& pet) {
             // Quick is content with a regular file at the path and does not look inside; an empty
             // file fails once images are measured.
             pet.writeFile("0.png", "");
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}));
         },
         ok, frame("0.png"), frame("0.png")},
        {"text file named like an image",
         [](const PetFixture& pet) {
             pet.writeFile("0.png", "not an image at all");
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}));
         },
         ok, frame("0.png"), frame("0.png")},
        {"header reads but pixels do not",
         [](const PetFixture& pet) {
             // Full takes the size from the header and passes. Only strict decodes the pixels, so
             // this row separates the two modes.
             pet.writeFile("0.png", testing::undecodablePng());
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}));
         },
         ok, ok, frame("0.png")},
        {"frame path names a folder",
         [](const PetFixture& pet) {
             // Something exists at the path, yet even quick refuses it, because a frame must be a
             // regular file.
             pet.makeFolder("sprites/idle/0.png");
             pet.writeManifest(PetFixture::manifestWith({{"idle", {idle0}}}));
         },
         frame(idle0), frame(idle0), frame(idle0)},
        {"first idle frame missing",
         [](const PetFixture& pet) {
             pet.writeManifest(PetFixture::manifestWith({{"idle", {idle0}}}));
         },
         frame(idle0), frame(idle0), frame(idle0)},
        {"other frames missing",
         [](const PetFixture& pet) {
             // Only the second frame is absent, so quick, which tests the first one, still passes.
             pet.writePNG(idle0, 8, 8);
             pet.writeManifest(PetFixture::manifestWith({{"idle", {idle0, "sprites/idle/1.png"}}}));
         },
         ok, frame("sprites/idle/1.png"), frame("sprites/idle/1.png")},
        {"broken pet.png",
         [](const PetFixture& pet) {
             pet.writeMinimalPet();
             // The good picture is overwritten after the minimal pet is written; in the other
             // order the minimal pet could undo the damage. Quick does not examine the picture.
             pet.writeFile("pet.png", "garbage");
         },
         ok, frame("pet.png"), frame("pet.png")},
        {"pet.png 1025 pixels wide",
         [](const PetFixture& pet) {
             pet.writeMinimalPet();
             pet.writePNG("pet.png", 1025, 2);
         },
         ok, frame("pet.png"), frame("pet.png")},
        {"32 actions", [](const PetFixture& pet) { writeActions(pet, 32, true); }, ok, ok, ok},
        {"33 actions with idle", [](const PetFixture& pet) { writeActions(pet, 33, true); }, limits,
         limits, limits},
        {"33 actions without idle", [](const PetFixture& pet) { writeActions(pet, 33, false); },
         noIdle, noIdle, noIdle},
        {"4096 frame paths", [](const PetFixture& pet) { writeFramePaths(pet, 4096); }, ok, ok, ok},
        {"4097 frame paths", [](const PetFixture& pet) { writeFramePaths(pet, 4097); }, limits,
         limits, limits},
        {"4097 frame paths over two actions",
         [](const PetFixture& pet) {
             // 4000 + 97 = 4097: neither action passes 4096 alone, so the limit must apply to the
             // sum over the actions.
             pet.writePNG("f.png", 4, 4);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", json(std::vector<std::string>(4000, "f.png"))},
                                           {"walk", json(std::vector<std::string>(97, "f.png"))}}));
         },
         limits, limits, limits},
        {"pixel budget at its limit", [](const PetFixture& pet) { writePixelBudget(pet, false); },
         ok, ok, ok},
        {"pixel budget one over, through pet.png",
         [](const PetFixture& pet) { writePixelBudget(pet, true); }, ok, limits, limits},
        {"one frame listed many times counts once",
         [](const PetFixture& pet) {
             // Counted per listing this would be 400 × 1,048,576 = 419,430,400 pixels, far over
             // the budget; counted per distinct path it is 1,048,576.
             pet.writePNG("big.png", 1024, 1024);
             pet.writeManifest(PetFixture::manifestWith(
                 {{"idle", json(std::vector<std::string>(400, "big.png"))}}));
         },
         ok, ok, ok},
        {"schema of major 0 with blanks and a line break",
         [](const PetFixture& pet) {
             // Blanks and the line break are trimmed before the major version is read, otherwise
             // strict would refuse this pack.
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", {"0.png"}}}, "  desktop-pet/0.3\n"));
         },
         ok, ok, ok},
        {"schema of major 1",
         [](const PetFixture& pet) {
             // Only strict refuses a foreign schema version, and it reports the trimmed text.
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", {"0.png"}}}, " desktop-pet/1.0 "));
         },
         ok, ok, schema("desktop-pet/1.0")},
        {"unparsable schema",
         [](const PetFixture& pet) {
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}, "desktop-pet/x"));
         },
         ok, ok, schema("desktop-pet/x")},
        {"blank schema is a legacy pack",
         [](const PetFixture& pet) {
             // Once trimmed, nothing is left, and that counts as no version rather than an
             // unparsable one.
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}, " \n"));
         },
         ok, ok, ok},
        {"missing idle",
         [](const PetFixture& pet) {
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(PetFixture::manifestWith({{"walk", {"0.png"}}}));
         },
         noIdle, noIdle, noIdle},
        {"idle without frames while others have some",
         [](const PetFixture& pet) {
             // An idle entry with an empty frame list is treated like a missing one, even though
             // another action has a usable frame.
             pet.writePNG("0.png", 8, 8);
             pet.writeManifest(
                 PetFixture::manifestWith({{"idle", json::array()}, {"walk", {"0.png"}}}));
         },
         noIdle, noIdle, noIdle},
        {"no animations",
         [](const PetFixture& pet) {
             pet.writeManifest({{"name", "Mochi"}});
         },
         noIdle, noIdle, noIdle},
        {"empty animations",
         [](const PetFixture& pet) {
             // An empty object and an absent key lead to the same error.
             pet.writeManifest({{"animations", json::object()}});
         },
         noIdle, noIdle, noIdle},
        {"missing idle comes before the budgets",
         [](const PetFixture& pet) { writeActions(pet, 40, false); }, noIdle, noIdle, noIdle},
        {"no manifest", [](const PetFixture& pet) { pet.writePNG("pet.png", 8, 8); },
         manifest("读取失败（No such file or directory）"),
         manifest("读取失败（No such file or directory）"),
         manifest("读取失败（No such file or directory）")},
        {"manifest is a folder", [](const PetFixture& pet) { pet.makeFolder("manifest.json"); },
         manifest("读取失败（不是普通文件）"), manifest("读取失败（不是普通文件）"),
         manifest("读取失败（不是普通文件）")},
        {"manifest is a FIFO",
         [](const PetFixture& pet) {
             // Opening a FIFO for reading normally blocks until a writer appears, so the file type
             // has to be settled without waiting on it. A failed assertion leaves only this
             // builder, not the test.
             ASSERT_EQ(::mkfifo((pet / "manifest.json").c_str(), 0600), 0);
         },
         manifest("读取失败（不是普通文件）"), manifest("读取失败（不是普通文件）"),
         manifest("读取失败（不是普通文件）")},
        {"manifest over the size cap",
         [](const PetFixture& pet) {
             json big = PetFixture::manifestWith({{"idle", {"0.png"}}});
             // The padding alone is 9,437,184 bytes against a cap of 8,388,608. The JSON stays
             // valid and the listed frame is never written, so the size must be what is reported.
             big["padding"] = std::string(9 * 1024 * 1024, 'x');
             pet.writeManifest(big);
         },
         manifest("读取失败（文件超过 8 MiB 的上限）"),
         manifest("读取失败（文件超过 8 MiB 的上限）"),
         manifest("读取失败（文件超过 8 MiB 的上限）")},
        {"manifest not JSON", [](const PetFixture& pet) { pet.writeFile("manifest.json", "{"); },
         manifest("不是合法的 JSON"), manifest("不是合法的 JSON"), manifest("不是合法的 JSON")},
        {"manifest with a wrong type",
         [](const PetFixture& pet) {
             // The string "8" is not converted to a number. 0.png does not exist either, so
             // decoding must fail before the frames are looked at.
             pet.writeManifest(
                 {{"animations",
                   {{"idle", {{"fps", "8"}, {"loop", true}, {"frames", {"0.png"}}}}}}});
         },
         manifest("字段 animations.idle.fps 的类型不正确"),
         manifest("字段 animations.idle.fps 的类型不正确"),
         manifest("字段 animations.idle.fps 的类型不正确")},
    };
}

// Compares one validator run with one expected outcome. The fatal assertion inside returns from
// this helper alone, so the caller goes on with the remaining modes and rows. An exception of
// another type is not caught here.
void expectOutcome(const std::function<PetManifest()>& run, const Outcome& expected,
                   const std::string& label) {
    try {
        run();
        // Reached only when nothing was thrown, so an expected error that did not come is reported
        // here.
        EXPECT_TRUE(expected.succeeds) << label << ": expected " << caseName(expected.kind);
    } catch (const PetPackImportError& error) {
        ASSERT_FALSE(expected.succeeds)
            << label << ": unexpected " << caseName(error.kind()) << " " << error.payload();
        // Having std::string on one side makes this a comparison of text, not of pointers.
        EXPECT_EQ(caseName(error.kind()), std::string(caseName(expected.kind))) << label;
        EXPECT_EQ(error.payload(), expected.payload) << label;
        EXPECT_EQ(error.errorDescription(), expected.message) << label;
    }
}

TEST(PetDirectoryValidation, HostileAndBoundaryDirectoriesInEveryMode) {
    // The row is taken by value because one of them is changed below.
    for (Case c : cases()) {
        PetFixture pet;
        c.build(pet);
        if (c.name == "absolute frame path") {
            // The fixture's location is known only now, so the table could not hold the real
            // payload. The other two modes report unsafe contents without a path and need no
            // change.
            c.quick = frame((pet / "0.png").string());
        }
        const auto& dir = pet.directory();
        expectOutcome([&] { return validatePetDirectory(dir, PetDirectoryValidationMode::quick); },
                      c.quick, c.name + " [quick]");
        expectOutcome([&] { return validatePetDirectory(dir, PetDirectoryValidationMode::full); },
                      c.recovery, c.name + " [recovery]");
        expectOutcome([&] { return validatePetDirectory(dir, PetDirectoryValidationMode::strict); },
                      c.adoption, c.name + " [adoption]");
    }
}

TEST(PetDirectoryValidation, ReturnsTheManifestAsDecoded) {
    PetFixture pet;
    pet.writePNG("0.png", 8, 8);
    json manifest = PetFixture::manifestWith({{"idle", {"0.png"}}});
    manifest["name"] = "  Mochi \n";
    manifest["character_id"] = " cat ";
    pet.writeManifest(manifest);
    PetManifest decoded = validatePetDirectory(pet.directory(), PetDirectoryValidationMode::strict);
    // Trimming is left to those who use the name: validation hands back the blanks and the line
    // break as they were in the file.
    EXPECT_EQ(decoded.name, "  Mochi \n");
    EXPECT_EQ(decoded.characterID, " cat ");
    EXPECT_EQ(decoded.animations->at("idle").frames, std::vector<std::string>{"0.png"});
}

TEST(PetDirectoryValidation, LegacyPackIsLoggedInFullModeOnly) {
    // The folder name is chosen because the expected log line contains it.
    PetFixture pet("legacy");
    pet.writePNG("0.png", 8, 8);
    pet.writeManifest(PetFixture::manifestWith({{"idle", {"0.png"}}}, ""));
    const std::string line = "Velvo: pet pack at legacy has no schema_version, accepted as a "
                             "legacy pack";
    {
        // The inner scope ends this capture before the next one starts, which keeps the two runs'
        // lines apart.
        platform::LogCapture capture;
        validatePetDirectory(pet.directory(), PetDirectoryValidationMode::quick);
        EXPECT_FALSE(capture.contains("schema_version"));
    }
    {
        platform::LogCapture capture;
        validatePetDirectory(pet.directory(), PetDirectoryValidationMode::full);
        // Comparing the whole list also proves that the line is logged once and that no other
        // system line comes with it.
        EXPECT_EQ(capture.systemLines(), std::vector<std::string>{line});
    }
}

TEST(PetDirectoryValidation, MissingDirectoryFailsTheWalk) {
    PetFixture pet;
    auto missing = pet.outside() / "nowhere";
    // The failed walk decides the outcome. Had the manifest been read first, the error would be
    // the read failure expected for a folder without a manifest.
    expectOutcome([&] { return validatePetDirectory(missing, PetDirectoryValidationMode::full); },
                  unsafe, "missing directory [recovery]");
    EXPECT_EQ(walkPetDirectoryForSymbolicLinks(missing), PetDirectoryWalkResult::walkFailed);
}

} // namespace
} // namespace velvo
