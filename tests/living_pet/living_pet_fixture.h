// A pet view on Qt's offscreen platform with everything the living pet reads from outside under
// the test's control: the clock, the random numbers, the desktop (idle time, applications,
// buttons) and the pointer. Built pet packs hold plain coloured frames.
#pragma once

#include "pet/pet_image_view.h"
#include "pet/pet_random_source.h"
#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "pet/pet_workspace.h"
#include "support/fake_workspace.h"
#include "support/pet_pack_fixture.h"

#include "platform/screens.h"
#include "platform/user_defaults.h"

#include <QCursor>
#include <QTest>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace velvo::testing {

// Hands out fractions of the requested range in order; 0.5 once they run out.
class ScriptedRandomSource : public PetRandomSource {
public:
    std::deque<double> fractions;
    double uniform(double lo, double hi) override {
        double f = 0.5;
        if (!fractions.empty()) {
            f = fractions.front();
            fractions.pop_front();
        }
        return lo + f * (hi - lo);
    }
};

// A date at the given local hour and minute.
inline PetDate localDate(int hour, int minute = 0) {
    std::tm parts{};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 5;
    parts.tm_mday = 15;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// Every key the pet writes, so that no test sees another's settings.
inline void clearPetDefaults() {
    PetSettings::standard().discardUnsaved();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (const char* key : {"Velvo.displayScale", "Velvo.scenePetScale", "Velvo.scenePetOffsetX",
                            "Velvo.scenePetOffsetY", "Velvo.sceneOpacity", "Velvo.activeSceneID",
                            "Velvo.quietMode", "Velvo.smartBehavior"}) {
        defaults.remove(key);
    }
}

// While alive, the standard settings folder cannot be created: a regular file stands in its
// place (root ignores permissions, so a read-only folder would not do). What it held comes back
// afterwards.
class UnwritableSettingsFolder {
public:
    UnwritableSettingsFolder() {
        const auto folder = platform::UserDefaults::standard().file().parent_path();
        folder_ = folder;
        std::filesystem::create_directories(folder_);
        moved_ = folder.string() + ".moved";
        std::filesystem::rename(folder_, moved_);
        std::ofstream(folder_) << "not a folder";
    }
    ~UnwritableSettingsFolder() {
        std::filesystem::remove(folder_);
        std::filesystem::rename(moved_, folder_);
        PetSettings::standard().discardUnsaved();
    }
    UnwritableSettingsFolder(const UnwritableSettingsFolder&) = delete;
    UnwritableSettingsFolder& operator=(const UnwritableSettingsFolder&) = delete;

private:
    std::filesystem::path folder_;
    std::filesystem::path moved_;
};

class LivingPetTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearPetDefaults();
        setPetWorkspace(&workspace);
        PetView::sessionPettedCount = 0;
        PetView::sessionLastPettedAt.reset();
    }
    void TearDown() override {
        window.reset();
        view = nullptr;
        setPetWorkspace(nullptr);
        clearPetDefaults();
    }

    static nlohmann::json animation(PetPackFixture& pack, const std::string& id, int frames,
                                    double fps, bool loop, bool hold = false) {
        return PetPackFixture::animation(pack.writeFrames(id, frames), fps, loop, hold);
    }

    // A pet with the given actions (id -> frame count; loops for idle, walk and sleep).
    void writePet(const std::map<std::string, int>& actions, nlohmann::json extra = {}) {
        nlohmann::json animations;
        for (const auto& [id, frames] : actions) {
            const bool loop = id == "idle" || id == "walk" || id == "sleep" || id == "look";
            animations[id] = animation(pack, id, frames, 10, loop);
        }
        nlohmann::json manifest{{"name", "测试"}, {"animations", animations}};
        for (auto& [key, value] : extra.items()) {
            manifest[key] = value;
        }
        pack.writeManifest(manifest);
    }

    // The view alone, without a window.
    PetView& makeView(double side = 200) {
        ownedView = std::make_unique<PetView>(platform::Rect{{0, 0}, {side, side}},
                                              pack.directory(), nullptr, hiddenCallback(), clock);
        view = ownedView.get();
        prepare();
        return *view;
    }

    // The view in a pet window at `frame` (points, y up), shown.
    PetView& makeWindowedView(platform::Rect frame) {
        window = std::make_unique<PetWindow>(frame);
        view =
            new PetView({{0, 0}, frame.size}, pack.directory(), nullptr, hiddenCallback(), clock);
        prepare();
        window->setContentView(view);
        window->orderFrontRegardless();
        QCoreApplication::processEvents();
        return *view;
    }

    platform::Rect windowFrame() const {
        return platform::fromQtRect(QRectF(window->frameGeometry()));
    }

    void tickAfter(double seconds) {
        clock->advance(seconds);
        view->tick();
    }

    // Puts the pointer at a screen point (points, y up).
    static void movePointer(platform::Point point) { QCursor::setPos(platform::toQtPoint(point)); }

    // A point inside the view, in screen points.
    platform::Point viewPoint(int x, int y) const {
        return platform::fromQtPoint(QPointF(view->mapToGlobal(QPoint(x, y))));
    }

    void press(platform::Point at, Qt::MouseButton button = Qt::LeftButton) {
        movePointer(at);
        QTest::mousePress(view, button, Qt::NoModifier, localOf(at));
    }
    void dragTo(platform::Point at) {
        movePointer(at);
        QMouseEvent move(QEvent::MouseMove, QPointF(localOf(at)), QPointF(platform::toQtPoint(at)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
    }
    void release(platform::Point at) {
        movePointer(at);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, localOf(at));
    }
    void click(platform::Point at) {
        press(at);
        release(at);
    }
    QPoint localOf(platform::Point at) const {
        return view->mapFromGlobal(platform::toQtPoint(at));
    }

    std::shared_ptr<ManualPetTimeSource> clock =
        std::make_shared<ManualPetTimeSource>(1000, localDate(12));
    std::shared_ptr<ScriptedRandomSource> random = std::make_shared<ScriptedRandomSource>();
    FakeWorkspace workspace;
    PetPackFixture pack;
    std::unique_ptr<PetWindow> window;
    std::unique_ptr<PetView> ownedView;
    PetView* view = nullptr;
    std::vector<bool> hiddenReports;

private:
    std::function<void(bool)> hiddenCallback() {
        return [this](bool hidden) { hiddenReports.push_back(hidden); };
    }
    void prepare() {
        view->setRandomSource(random);
        view->loadAnimationFrames();
    }
};

} // namespace velvo::testing
