// The action preview of the detail pane: loading an action's preview through the cache, and
// playing it only while the library window can be seen.
#include "app/app_delegate.h"

#include "pet/pet_manifest_file.h"

#include <QGuiApplication>
#include <cmath>
#include <sys/stat.h>

namespace velvo {

// The cache is made on first use and keeps the picture size worked out then, even if the device
// pixel ratio changes later.
PreviewAnimationCache& AppDelegate::previewAnimations() {
    if (!previewAnimationCache) {
        const double ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
        // Rounded up to whole device pixels: a ratio of 1.25 gives 275 by 313.
        const QSize pixels(static_cast<int>(std::ceil(220 * ratio)),
                           static_cast<int>(std::ceil(250 * ratio)));
        previewAnimationCache = std::make_unique<PreviewAnimationCache>(pixels);
    }
    return *previewAnimationCache;
}

std::optional<LoadedAnimation> AppDelegate::previewAnimation(const std::string& actionID,
                                                             const PetRecord& pet) {
    const std::filesystem::path manifest = pet.baseURL / "manifest.json";
    // Both stay at -1 when the manifest cannot be examined, so the key is still well formed.
    double modified = -1;
    long long size = -1;
    struct stat status {};
    if (::stat(manifest.c_str(), &status) == 0) {
        modified = static_cast<double>(status.st_mtim.tv_sec - 978307200) +
                   static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
        size = static_cast<long long>(status.st_size);
    }
    // Time and size are part of the key, so a rewritten manifest misses the old entry and its
    // animation is loaded afresh.
    const std::string key =
        pet.id + "|" + actionID + "|" + std::to_string(modified) + "|" + std::to_string(size);
    PreviewAnimationCache& cache = previewAnimations();
    if (auto cached = cache.find(key)) {
        return cached;
    }
    PetManifest decoded;
    try {
        decoded = loadPetManifest(pet.baseURL);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::optional<LoadedAnimation> animation =
        loadPreviewAnimation(pet.baseURL, decoded, actionID, cache.frames());
    // Only a successful load is stored; after a failure the next call tries again.
    if (animation) {
        cache.insert(key, *animation);
    }
    return animation;
}

// Can be called repeatedly: resume() leaves a running timer alone, and pause() keeps the frame
// position.
void AppDelegate::updateLibraryPreviewPlayback() {
    if (!libraryActionPreview) {
        return;
    }
    if (welcomeWindow && welcomeWindow->isContentVisible()) {
        libraryActionPreview->resume();
    } else {
        libraryActionPreview->pause();
    }
}

} // namespace velvo
