/*
 * Shared support for desktop tests that pair an installed app with a test server and then watch
 * what it does. The fixture's setup prepares the server and the app's environment, links are
 * opened through xdg-open, and results are read from the app's link file, its active pet and its
 * windows. Because the app reacts in its own time, the helpers poll rather than trust a single
 * read. The recoloured sample pets and the pixel counter belong together: the counter's limits
 * recognise the mint that the recolouring produces.
 */
#include "player_mode/account_desktop.h"

#include "player_mode/library_fixture.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QImage>
#include <QUuid>
#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace velvo::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each pixel's colour through `tint`, its alpha kept.
template <typename Tint> std::string tinted(const std::string& pngBytes, Tint tint) {
    // Format_ARGB32 stores each pixel as one QRgb with colour not multiplied by alpha. That is
    // what makes the cast of the scan line below valid and lets a tint work on plain colour
    // values.
    QImage image = QImage::fromData(QByteArray::fromStdString(pngBytes), "PNG")
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = tint(line[x]);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

// Id128 gives 32 hexadecimal digits without braces or dashes, different on each call.
std::string throwawaySecret() {
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

// Builds a pet in memory from the sample's files; the sample folder itself is not changed. The
// sample must contain manifest.json, or the lookup below throws.
AccountTestPet mintSamplePet(const std::string& petId, const std::string& name) {
    AccountTestPet pet{.id = petId,
                       .name = name,
                       .characterId = "velvo-e2e-" + petId,
                       .files = {},
                       .forbidden = false};
    const fs::path sample = samplePetDirectory();
    for (const auto& entry : fs::recursive_directory_iterator(sample)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // The key is relative to the sample folder and uses forward slashes, for example
        // "manifest.json" for a file at its top.
        const std::string path = entry.path().lexically_relative(sample).generic_string();
        std::string bytes = readBytes(entry.path());
        if (entry.path().extension() == ".png") {
            // Cream becomes mint, the brown outline a dark green.
            bytes = tinted(bytes, [](QRgb c) {
                // Red and green swap roles. A cream of (255, 240, 200) becomes (180, 255, 180),
                // which mintPixels counts.
                return qRgba(qGreen(c) * 3 / 4, qRed(c), qBlue(c) * 9 / 10, qAlpha(c));
            });
        }
        pet.files[path] = std::move(bytes);
    }
    // The manifest is rewritten after the copy so that its name and character id agree with the
    // pet's own fields.
    auto manifest = nlohmann::json::parse(pet.files.at("manifest.json"));
    manifest["name"] = name;
    manifest["character_id"] = *pet.characterId;
    pet.files["manifest.json"] = manifest.dump(2);
    return pet;
}

// Swaps green and blue and dims the new green: a cream of (255, 240, 200) becomes (255, 150, 240).
std::string pinkPicture(const std::string& pngBytes) {
    return tinted(pngBytes,
                  [](QRgb c) { return qRgba(qRed(c), qBlue(c) * 3 / 4, qGreen(c), qAlpha(c)); });
}

// Searches raw bytes, so binary files are covered too. An error while walking ends the search and
// returns what was found so far; a folder that does not exist gives an empty list.
std::vector<fs::path> filesHolding(const fs::path& folder, const std::string& needle) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(
             folder, fs::directory_options::skip_permission_denied, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_regular_file(error) &&
            readBytes(entry->path()).find(needle) != std::string::npos) {
            found.push_back(entry->path());
        }
    }
    return found;
}

void AccountDesktopTest::SetUp() {
    // Comes first so that a build without the sample pet skips instead of failing on the session
    // or the installation.
    if (!fs::exists(samplePetDirectory() / "manifest.json")) {
        GTEST_SKIP() << "the sample pet was not built";
    }
    ASSERT_TRUE(session.isReady()) << session.error();
    ASSERT_TRUE(velvo.installed()) << velvo.installOutput();
    server.setDevice(deviceID, deviceSecret);
    server.setPairCode(serverPairingCode);
    velvo.extraEnvironment.emplace_back("VELVO_API_BASE", server.base());
}

void AccountDesktopTest::openLink(const std::string& link) {
    ChildProcessHandle opener =
        velvo.launch(session, "xdg-open", {link}, velvo.home() / "xdg-open.log");
    // Exit code 0 only means that the link was handed over. Callers must still wait for the app to
    // act on it.
    ASSERT_EQ(opener.waitForExit(60s), 0) << readBytes(velvo.home() / "xdg-open.log");
}

// The area is clipped to the image, so one that lies partly or wholly outside is allowed. QRect's
// bottom and right are the last row and column inside it, hence the <= in both loops.
int mintPixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.green() >= 230 && c.red() <= 200 && c.blue() <= 225 ? 1 : 0;
        }
    }
    return count;
}

PetLinkStore linksOf(const InstalledVelvo& velvo) {
    const fs::path file = velvo.dataHome() / "Velvo/pet-links-v1.json";
    // Parsing without exceptions turns broken text into a discarded value, which is not an object,
    // so callers that poll get an empty store.
    const auto text = nlohmann::json::parse(readBytes(file), nullptr, false);
    return text.is_object() ? PetLinkStore::decode(text) : PetLinkStore{};
}

// Gives an empty string when no link has this pet id, which callers read as not linked yet.
std::string linkedFolder(const InstalledVelvo& velvo, const std::string& petId) {
    for (const PetLinkState& link : linksOf(velvo).links) {
        if (link.petId == petId) {
            return link.localDirId;
        }
    }
    return {};
}

std::string AccountDesktopTest::pairThroughLinkAndWaitForPet(const std::string& petId) {
    openLink(std::string("quillet://pair/") + pairingLinkCode + "?pet=" + petId);
    std::string folder;
    // The result of the wait is not used. The return line compares once more, so a timeout with
    // another pet active gives an empty string.
    eventually(
        [&] {
            folder = linkedFolder(petId);
            return !folder.empty() && velvo.activePetID() == folder;
        },
        90s);
    return velvo.activePetID() == folder ? folder : std::string();
}

// The row is the number of Down presses before Return: 2 sends Down, Down, Return and 0 sends
// Return alone. It must not be negative, since it is cast to an unsigned count. A failed ASSERT
// returns only from this function, so the calling test goes on unless it checks for that.
void AccountDesktopTest::chooseMainMenuCommand(const LibraryOnScreen& library, int row) {
    // Counted before the click, because the open menu is recognised only as one more window of the
    // process.
    const auto before = session.windowsOfProcess(velvo.process().pid(), 5s);
    // The menu's title sits at the left end of the menu bar, above the content.
    clickAt(session, library.frame.x() + 24, library.frame.y() + 9);
    ASSERT_TRUE(eventually([&] {
        return session.windowsOfProcess(velvo.process().pid(), 1s).size() > before.size();
    })) << "the main menu did not open";
    std::vector<std::string> keys{"key", "--delay", "80"};
    keys.insert(keys.end(), static_cast<std::size_t>(row), "Down");
    keys.push_back("Return");
    const auto typed = session.run("xdotool", keys);
    ASSERT_EQ(typed.exitStatus, 0) << typed.output;
}

} // namespace velvo::testing
