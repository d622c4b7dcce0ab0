// The application object: the hub that owns the pet window, the library window and its state,
// the current pet's id, the library caches, and the queues, locks and busy flags of custom
// actions and the account link. The operations of the library, custom actions and the account
// link are operations of this class, each subsystem defining its own in app_delegate_*.cpp
// files of its folder; declare them in the subsystem's section below.
//
// Constructing one opens no window, needs no display and touches no file: tests build it freely.
#pragma once

#include <QObject>

#include "account_link/pet_link_collections_response.h"
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_data.h"
#include "account_link/pet_link_device_store.h"
#include "account_link/pet_link_download.h"
#include "account_link/pet_link_error.h"
#include "account_link/pet_link_pair_response.h"
#include "account_link/pet_link_request.h"
#include "account_link/pet_link_state_store.h"
#include "account_link/pet_link_update_check.h"
#include "account_link/pet_link_update_pipeline.h"
#include "app/alert_presenter.h"
#include "app/incoming_links.h"
#include "app/main_menu.h"
#include "custom_actions/custom_asset_transaction_state.h"
#include "library/internal_entry_names.h"
#include "library/library_scan.h"
#include "library/library_scan_cache.h"
#include "library/library_scan_snapshot.h"
#include "library/pet_adoption.h"
#include "library/pet_directory_validation.h"
#include "library/pet_mutation_gate.h"
#include "library/pet_record.h"
#include "library/petpack_archive_command.h"
#include "library_window/action_preview_view.h"
#include "library_window/garden_progress_bar.h"
#include "library_window/library_button.h"
#include "library_window/library_left_card_layout.h"
#include "library_window/library_window.h"
#include "library_window/preview_animation.h"
#include "library_window/video_file_picker.h"
#include "pet/pet_library_menu_providing.h"
#include "pet/pet_manifest.h"

#include "platform/desktop_opener.h"
#include "platform/dispatch.h"

#include <nlohmann/json.hpp>

#include <QCache>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velvo {

class PetWindow;

class AppDelegate : public PetLibraryMenuProviding {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // --- Launch and termination (app/app_delegate.cpp) -----------------------------------------
    // Chooses single-pet mode or player mode and shows the first pet.
    void applicationDidFinishLaunching();
    void startPlayerMode();
    void applicationWillTerminate();
    // Single-pet mode ends with its last window; player mode keeps running.
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    bool applicationShouldHandleReopen();
    // The bundle's resources folder (share/velvo beside bin/); tests point it elsewhere.
    std::filesystem::path resourcesDirectory() const;
    void setResourcesDirectoryForTesting(std::filesystem::path directory);

    // --- Pet window (pet/app_delegate_pet_window.cpp) ------------------------------------------
    void showPet(const std::filesystem::path& baseURL, PetLibraryMenuProviding* libraryMenuProvider,
                 bool loadManifestAnimations);
    PetWindow* petWindow() const { return window.get(); }
    // Shows the existing pet window on the screen the user is working on, in front.
    void bringPetWindowToFront();

    // --- Main menu, incoming links and application services (app/app_delegate_main_menu.cpp,
    //     app/app_delegate_incoming_links.cpp, app/app_delegate_alerts.cpp) ----------------------
    // Builds the main menu once (player mode); it appears in the library window's menu bar.
    void buildMainMenu();
    // Puts the main menu into the menu bar of `libraryWindow` (a QMainWindow's, else its
    // layout's); nothing before the menu is built.
    void attachMainMenu(LibraryWindow& libraryWindow);
    QMenuBar* mainMenu() const { return mainMenu_; }
    // What a row of the main menu does.
    void performMainMenuCommand(MainMenuCommand command);
    void showPetLibraryFromMenu();
    // Opens the page for creating a pet in the default browser.
    void openCreateWebsite();
    // The account service's pages, built on first use and kept for the life of the process.
    static const QUrl& createPetURL();
    static const QUrl& myPetsURL();
    // The desktop's handler for web pages and folders; tests put a recorder in its place.
    platform::DesktopOpener& desktopOpener();
    void setDesktopOpenerForTesting(platform::DesktopOpener* opener) { desktopOpener_ = opener; }
    // Links handed to the program: queued before launch finished, then handled (player mode) or
    // dropped (single-pet mode).
    void applicationOpenURLs(const std::vector<QUrl>& urls);
    // Pairing links to the account link, after opening the library window once.
    void handleIncomingURLs(const std::vector<QUrl>& urls);
    // Tests watch the steps of a hand-over in place of the library window and the account link.
    void setIncomingLinkStepsForTesting(IncomingLinkSteps* steps) { incomingLinkSteps_ = steps; }
    // The one blocking warning alert ("好"); main thread.
    void showError(const std::string& title, const std::string& message);
    // Any blocking alert of the application: the index of the pressed button, -1 for none.
    int runAlert(const AlertRequest& request);
    AlertResponse runAlertWithField(const AlertRequest& request, const AlertTextField& field);
    // Tests answer alerts without showing anything.
    void setAlertPresenterForTesting(std::unique_ptr<AlertPresenter> presenter);

    // --- Pet library ---------------------------------------------------------------------------
    void showPetLibrary() override;

    // Library actions (library/app_delegate_library_actions.cpp), main thread.
    // Makes an activatable pet current: stores its id and shows it in a new pet window; with
    // `refreshLibrary` a visible library window is rendered again.
    void activate(const PetRecord& pet, bool refreshLibrary);
    // Asks, removes the pet's directory for good, then settles the current and selected pet.
    void deletePet(const PetRecord& pet);
    // A pet the account link just installed: made current and shown in the library window,
    // once no custom-action job runs any more.
    void presentImportedPet(const PetRecord& pet);

    // Where the pets live (library/app_delegate_library.cpp): $XDG_DATA_HOME/Velvo/pets and the
    // files beside it; absent without a data folder. Asking creates nothing.
    std::optional<std::filesystem::path> petsDirectoryURL() const;
    std::optional<std::filesystem::path> petLibraryIndexURL() const;
    std::optional<std::filesystem::path> petLibraryFileURL(std::string_view name) const;
    std::optional<PetLibrarySnapshot> petLibrarySnapshot() const;
    // Every pet of the library, degraded ones included, sorted by name; any thread. Each call
    // lists the pets directory and revalidates exactly the directories whose stamps moved; the
    // flag changes nothing.
    std::vector<PetRecord> availablePets(bool forceRefresh);
    // The library index; the scan calls them with petLibraryCacheLock held.
    void persistPetLibraryCache(const PetLibraryCache& cache);
    std::optional<PetLibraryCache> restoredPetLibraryCache();
    // Validates a staged pet in full and installs it as a new pet or in the place of the pet it
    // replaces; blocking, on the account queue. Throws PetPackImportError, the failed rename's
    // std::filesystem::filesystem_error, or PetAdoptionBusyError.
    PetRecord adoptStagedPetDirectory(const std::filesystem::path& stagedDirectory,
                                      const std::optional<std::string>& preferredTargetID);
    // What the adoption uses of this object: the pets directory, the validator, the scan, the
    // current pet, the gate and the library cache lock.
    PetAdoptionServices petAdoptionServices();
    // The scan's services wired to this object: the real validator, this object's custom-action
    // recovery pass and warning, and its preview caches.
    PetLibraryScanServices petLibraryScanServices();

    // --- Pet library: directory validation, budgets and catalogue rules
    //     (library/app_delegate_validation.cpp) -----------------------------------------------
    static PetManifest validatePetDirectory(const std::filesystem::path& directory,
                                            PetDirectoryValidationMode mode);
    static bool isSafeActionID(std::string_view actionID);
    static std::int64_t validatedImagePixelCount(const std::filesystem::path& file,
                                                 const std::string& relativePath, bool decodeImage);
    static void validateUpdatedAnimationBudget(const nlohmann::json& animations,
                                               const PetRecord& pet,
                                               std::string_view stagedRelativeDirectory,
                                               const std::filesystem::path& stagedFrames);
    static std::optional<std::string> relativePath(const std::filesystem::path& file,
                                                   const std::filesystem::path& directory);
    static std::optional<std::string>
    unsupportedSchemaWarning(const PetManifest& manifest, const std::filesystem::path& directory);
    static std::string usablePetName(const std::optional<std::string>& name,
                                     std::string_view fallback);
    static std::optional<std::string>
    normalizedCharacterID(const std::optional<std::string>& characterID);
    static std::optional<std::string> degradedPetName(const std::filesystem::path& directory);
    static std::vector<std::string> animationIDs(const PetRecord& pet);

    // --- Pet library: pet-pack archives (library/app_delegate_archive.cpp; see
    //     library/petpack_archive.h). All but the path rule block the calling thread: the
    //     account link's serial queue, never the main thread. ----------------------------------
    static ArchiveCommandResult runArchiveCommand(const std::string& executable,
                                                  const std::vector<std::string>& arguments,
                                                  std::chrono::milliseconds timeout,
                                                  std::int64_t maximumOutputBytes);
    static void preflightPetPack(const std::filesystem::path& archive);
    static void extractPetPack(const std::filesystem::path& archive,
                               const std::filesystem::path& destination);
    static bool isSafeArchivePath(std::string_view path);

    // --- Library window (library_window/app_delegate_library_window.cpp) ---------------------
    // The one full rebuild of the library window's content.
    void renderPetLibrary(QWidget* libraryWindow, const std::vector<PetRecord>& pets);
    // The library's button style, at a design frame (y up) of `parent`.
    LibraryButton* makeButton(const std::string& title, void (AppDelegate::*action)(),
                              QWidget* parent, DesignFrame frame, LibraryButtonStyle style);
    // A column card of the window's root view at a design frame.
    QWidget* makeCard(QWidget* root, DesignFrame frame);
    // A pet's pet.png (a regular file, not a link), through a cache of 32 pictures keyed by
    // path, time and size.
    std::optional<QImage> cachedPetPreview(const std::filesystem::path& directory);
    // The library window's own notices: closing, minimising and restoring, visibility.
    void libraryWindowWillClose();
    void libraryWindowDidMiniaturize();
    void libraryWindowDidChangeVisibility();

    // --- Library window: theme collections and their carousel
    //     (library_window/app_delegate_collections.cpp) -----------------------------------------
    // Fetches the account's collections on the account queue while paired, one fetch at a time.
    void refreshLibraryCollections(const std::string& serverBase);
    // The fetch's result on the main thread: a failure changes nothing.
    void applyLibraryCollectionsResult(
        std::variant<std::vector<PetLinkCollectionSummary>, PetLinkError> result);
    void selectCollection(int index);
    void renderCollectionOverview(const PetLinkCollectionSummary& collection, QWidget* card,
                                  const std::vector<PetRecord>& pets);
    void applySelectedCollection();
    void prepareCollectionCarousel(const PetLinkCollectionSummary& collection,
                                   const std::string& serverBase);
    void startCollectionCarousel(const PetLinkCollectionSummary& collection);
    void advanceCollectionCarousel();
    // The main-thread steps after each install of a collection's background job and after its
    // last one.
    void collectionInstallDidFinish(const PetLinkCollectionSummary& collection,
                                    std::size_t attemptIndex,
                                    const std::vector<PetLinkCollectionSummary::Item>& missing);
    void collectionInstallsDidComplete(const PetLinkCollectionSummary& collection,
                                       const std::vector<std::string>& failures);
    // The link of a server pet id in a fresh read of the link store (the first such record).
    std::optional<PetLinkState> collectionItemLink(const std::string& petId);
    std::vector<std::string> collectionInstalledPetIDs(const PetLinkCollectionSummary& collection);
    // Installs one account pet for a collection in place of installPet (tests hold installs
    // with it); blocking, on the account queue; throws on failure.
    std::function<void(const std::string& petId, const std::string& serverBase)>
        collectionPetInstaller;
    // How often the carousel switches: 15 s, or VELVO_COLLECTION_SWITCH_MS (tests shorten it).
    std::chrono::milliseconds collectionCarouselInterval = defaultCollectionCarouselInterval();
    static std::chrono::milliseconds defaultCollectionCarouselInterval();

    // --- Library window: the pet detail pane (library_window/app_delegate_pet_detail.cpp) ------
    void renderSelectedPet(const PetRecord& pet, QWidget* card);
    // Rebuilds the right card and reloads the pet list.
    void refreshLibraryDetail();
    // Refreshes the library window's state line and buttons of the selected pet.
    void updateLibraryPetState();
    void updateRestoreButton();
    // The pet of `librarySelectedPetID` in a fresh scan, if still there.
    std::optional<PetRecord> selectedLibraryPet();
    // The action's name: the manifest's, the built-in one, "自定义动作" or the id; without a pet,
    // the selected pet's manifest is asked.
    std::string actionDisplayName(const std::string& actionID, const std::optional<PetRecord>& pet);
    std::string libraryOperationMessage(const std::optional<PetRecord>& pet);

    // --- Library window: the action preview (library_window/app_delegate_action_preview.cpp) ---
    std::optional<LoadedAnimation> previewAnimation(const std::string& actionID,
                                                    const PetRecord& pet);
    // Plays the preview while the window can be seen, pauses it otherwise.
    void updateLibraryPreviewPlayback();
    PreviewAnimationCache& previewAnimations();

    // --- Library window: managed-pet commands (library_window/app_delegate_managed_pet.cpp) ----
    void showManagedPet();
    void hideManagedPet();
    void libraryActionChanged();
    void deleteSelectedManagedPet();
    // How long "隐藏桌宠 1 小时" hides the pet, in seconds (tests shorten it).
    double managedPetHideDuration = 3600;

    // --- Library window: the account status line (library_window/app_delegate_link_status.cpp)
    // The account link's status text and progress, shown by the library window when it exists.
    void setPetLinkStatus(const std::string& text);
    void setPetLinkProgress(double fraction);
    void hidePetLinkProgress();
    // Puts petLinkStatusMessage, petLinkProgressFraction and isPetLinkBusy on the window's
    // status line, progress bar and account buttons.
    void updatePetLinkStatus();

    // --- Custom actions (custom_actions/app_delegate_action_replacement.cpp) -------------------
    // Gives the pet's action new frames made from the movie and returns their number; runs on
    // the calling thread. Throws the errors of velvo::replaceAction.
    int replaceAction(const std::string& actionID, const PetRecord& pet,
                      const std::filesystem::path& movie);
    // Puts the action's backed-up original back; runs on the calling thread.
    void restoreAction(const std::string& actionID, const PetRecord& pet);

    // --- Custom actions: the video flow of the library window
    //     (library_window/app_delegate_custom_video.cpp) ----------------------------------------
    void chooseCustomVideo();
    void confirmVideoReplacement(const std::filesystem::path& videoURL, const PetRecord& pet,
                                 const std::string& action);
    void restoreOriginalAction();
    void setVideoProcessingState(bool processing, const std::string& message);
    // What a finished replace or restore job tells the user.
    struct VideoJobReport {
        std::string failureTitle;
        std::string fallbackError; // for a failure that carries no text of its own
        std::string doneMessage;
    };
    // On the main thread once the job is over: the error alert, or the status text and the pet
    // shown again with its new frames.
    void finishVideoJob(const std::string& petID, const std::exception_ptr& failure,
                        const VideoJobReport& report);
    // Tests choose the movie without a dialog.
    void setVideoFilePickerForTesting(std::unique_ptr<VideoFilePicker> picker);

    // --- Custom actions: journal and recovery (custom_actions/app_delegate_journal.cpp) ---------
    static constexpr std::string_view rescuedCustomBackupPrefix = velvo::rescuedCustomBackupPrefix;
    static std::optional<std::filesystem::path> safeAssetURL(std::string_view relativePath,
                                                             const std::filesystem::path& root);
    static bool isInternalCustomTransactionPath(std::string_view relativePath);
    // The journaled swap, registered in customTransactions; see custom_asset_transaction.h.
    void swapActionAssets(const std::filesystem::path& actionDirectory,
                          const std::filesystem::path& stagedActionDirectory,
                          const std::filesystem::path& customVideoDirectory,
                          const std::optional<std::filesystem::path>& stagedVideoDirectory,
                          const std::filesystem::path& manifestURL, std::string_view manifestData);
    void recoverCustomTransaction(const std::filesystem::path& journal,
                                  const std::filesystem::path& petDirectory);
    std::vector<std::string>
    recoverInterruptedCustomTransactions(const std::filesystem::path& petDirectory);
    static std::string customTransactionWarning(const std::vector<std::string>& failedRecoveries,
                                                bool degraded);

    // --- Account link --------------------------------------------------------------------------
    // The account link's entry points that the menu, the library window and link intake call.
    // Takes a typed or pasted pairing code or a whole pairing link; returns at once.
    void connectAccount(const std::string& pairInput);
    void connectAccountPrompt();
    // Opens the page of the user's pets (myPetsURL) in the default browser; player mode only.
    void addPetFromAccountPrompt();
    // The update check of the account's pets: once silently at launch, or asked for by the user.
    void checkPetLinkUpdates(PetLinkUpdateCheck check);
    void checkPetLinkUpdatesFromMenu();

    // --- Account link: the theme collections (account_link/app_delegate_collections_fetch.cpp)
    // The account's non-empty collections; blocking, on the account queue. Throws PetLinkError.
    std::vector<PetLinkCollectionSummary> fetchAccountCollections(const std::string& serverBase);

    // --- Account link: file-by-file updates (account_link/app_delegate_pet_link_update.cpp)
    // Brings one linked pet up to date; blocking, on petLinkQueue only. Never throws.
    PetLinkUpdateOutcome updatePetLink(const PetLinkState& link,
                                       const PetLinkUpdateProgress& progress);
    // The update pipeline's services bound to this object, the base and the credential.
    PetLinkUpdateServices petLinkUpdateServices(const std::string& serverBase,
                                                const PetLinkDevice& device);
    // Main thread: rescans the library, rebuilds the pet window when the updated pet is active.
    void refreshAfterPetLinkUpdate(const PetRecord& record);
    void cleanupStalePetLinkStaging();
    // The library's name of the linked pet, else "桌宠".
    std::string petLinkDisplayName(const PetLinkState& link);
    // Main thread: the end of an update check.
    void finishPetLinkUpdateCheck(const PetLinkUpdateTally& tally, PetLinkUpdateCheck check);
    // Main thread: the update of one linked pet that a pairing picked, with its progress on the
    // status line and bar, and its result as a status text or an alert.
    void updateAccountPet(const PetLinkState& link, const std::string& name);
    void finishAccountPetUpdate(const PetLinkUpdateOutcome& outcome, const std::string& name);

    // --- Account link: records, stores, requests, downloads and hashing
    //     (account_link/app_delegate_account_link.cpp) ------------------------------------------
    // The service base: VELVO_API_BASE when it normalises, else the built-in base.
    static std::string petLinkDefaultBase();
    // "device-credential.json" and "pet-links-v1.json" beside the pets directory.
    std::optional<std::filesystem::path> petLinkCredentialFallbackURL() const;
    std::optional<std::filesystem::path> petLinkStoreURL() const;
    // The device credential in the system credential store (or the test seam's).
    PetLinkDeviceStore petLinkDeviceStore() const;
    // With its issuing base filled in (from the paired base for a credential stored without it);
    // a job loads it once and passes it to each of its requests.
    std::optional<PetLinkDevice> loadPetLinkDevice();
    // The link store under petLinkStateLock.
    PetLinkStateStore petLinkStateStore();
    // The ...Locked routines expect petLinkStateLock to be held.
    PetLinkStore readPetLinkStoreLocked();
    void writePetLinkStoreLocked(const PetLinkStore& store);
    void writePetLinkStatesLocked(std::vector<PetLinkState> links);
    void savePairedServerBase(const std::optional<std::string>& serverBase);
    void savePetLinkState(const PetLinkState& state);
    void removePetLinkState(std::string_view petId);
    bool isPetLinkPaired();
    bool linkedPetIsInstalled(const PetLinkState& link) const;
    void handlePetLinkAuthFailure(const std::exception& error);
    // A request to the service; a device's credential is added only for the base that issued it
    // (see petLinkCredentialBase).
    PetLinkRequest petLinkRequest(std::string_view serverBase, std::string_view path,
                                  std::string_view method,
                                  const std::optional<PetLinkDevice>& device);
    static std::string petLinkAppVersion();
    static PetLinkDataResult petLinkData(const PetLinkRequest& request, std::int64_t maximumBytes);
    static PetLinkDownloadResult petLinkDownload(const PetLinkRequest& request,
                                                 const std::filesystem::path& destination,
                                                 std::int64_t maximumBytes,
                                                 const PetLinkDownloadProgress& progress);
    static PetLinkError petLinkError(const PetLinkResponse& response,
                                     const std::optional<std::string>& body);
    static std::vector<PetLinkFileIndexEntry> petLinkFileIndex(const std::filesystem::path& root);
    static std::map<std::string, std::string>
    petLinkFileMap(const std::vector<PetLinkFileIndexEntry>& index);
    static std::string petLinkMessage(const std::exception& error);
    // Test seam: the credential store the account link uses (nullptr: the Secret Service).
    void setPetLinkSecretStoreForTesting(PetLinkSecretStore* store) { petLinkSecretStore_ = store; }
    PetLinkSecretStore* petLinkSecretStore_ = nullptr;

    // --- Account link: pairing (account_link/app_delegate_pairing.cpp) ------------------------
    // The pairing request and its effect on the stored credential and the paired base; blocking,
    // on the account queue. Throws PetLinkError (deviceInvalid after clearing both on 401).
    PetLinkPairResponse pairDevice(const std::string& code, const std::string& serverBase);

    // --- Account link: busy flag, prompts and flows (app/app_delegate_account_flows.cpp,
    //     app/app_delegate_account_prompts.cpp). Main thread. --------------------------------
    // Sets the flag and puts it on the library window's account buttons.
    void setPetLinkBusy(bool busy);
    // While an account-link or custom-action job runs: the busy text, and true.
    bool refusePetLinkJobWhileBusy();
    // The alert asking the user to connect first.
    void promptToConnectAccount();
    void syncAccountPet(const PetLinkPetSummary& pet, const std::string& serverBase);
    void installAccountPet(const std::string& petId, const std::string& serverBase);
    // The code of a pairing code or link on the clipboard, written XXXX-XXXX; else empty.
    static std::string pairCodeFromClipboard();
    enum class PetInstallPurpose { install, update };

    // --- Account link: first install (account_link/app_delegate_pet_install.cpp) -------------
    // Downloads, checks, unpacks, verifies and adopts one account pet, then links it; blocking,
    // on the account queue. progress is called on that queue's thread. Throws the errors of
    // the download, the archive checks, the hashing and the adoption; leaves nothing behind.
    PetRecord installPet(const std::string& petId, const std::string& serverBase,
                         const PetLinkDownloadProgress& progress);
    // The limits of this object's transfers, with its cancellation.
    PetLinkTransferLimits petLinkJobLimits() const;
    // The local pet a first install replaces, held as a local replacement holds it (its per-pet
    // lock, interrupted swaps settled); refused with replacedPetHasCustomActions when it carries
    // custom actions (custom_actions/app_delegate_first_install_hold.cpp).
    std::shared_ptr<void> holdPetForFirstInstall(const PetRecord& replaced);
    // Tests shorten these; set before jobs start.
    PetLinkTransferLimits petLinkTransferLimits;
    std::chrono::milliseconds petLinkIdleLimit = petLinkRequestTimeout;
    // Set when the application ends: every running transfer of this object stops.
    std::shared_ptr<std::atomic<bool>> petLinkCancellation =
        std::make_shared<std::atomic<bool>>(false);
    // Cancels the transfers, drops the queued jobs and waits for the running ones; the queues
    // take nothing new afterwards. Runs at termination and again, harmlessly, at destruction.
    void stopBackgroundJobs();

    // --- Stored state, in declaration order ----------------------------------------------------
    platform::DispatchQueue petLinkQueue{"com.zantor.velvo.link"};
    platform::DispatchQueue petLinkDownloadQueue{"com.zantor.velvo.link-download",
                                                 /* the account link's download limit */ 4};
    std::mutex petLinkStateLock;
    bool isPetLinkBusy = false;
    bool didStartPetLinkUpdateCheck = false;
    std::string petLinkStatusMessage;
    QPointer<QLabel> libraryLinkStatusLabel;
    QPointer<GardenProgressBar> libraryLinkProgressBar;
    std::optional<double> petLinkProgressFraction;
    platform::DispatchQueue videoProcessingQueue{"com.zantor.velvo.custom-video"};
    // activeTransactionLock, activeTransactionPaths and customTransactionRecoveryLock of the
    // custom-action journal, with its test seam.
    CustomAssetTransactionState customTransactions;
    PetMutationGate petMutationGate;
    std::mutex petLibraryCacheLock;
    // Absent until the first scan of the process that can list the pets directory.
    std::optional<PetLibraryCache> petLibraryCache;
    QCache<QString, QImage> petPreviewImageCache{32};
    // The last four preview animations and their decoded frames (128 MiB at most); made on
    // first use, when the preview's pixel size is known.
    std::unique_ptr<PreviewAnimationCache> previewAnimationCache;
    std::unique_ptr<PetWindow> window;
    std::unique_ptr<LibraryWindow> welcomeWindow;
    bool isPlayerMode = false;
    bool didFinishLaunching = false;
    std::optional<std::string> activePetID;
    std::vector<QUrl> pendingOpenURLs;
    std::optional<std::string> librarySelectedPetID;
    QPointer<QComboBox> libraryActionPopup;
    QPointer<QLabel> libraryPetStateLabel;
    QPointer<QPushButton> libraryShowButton;
    QPointer<QPushButton> libraryHideButton;
    QPointer<QLabel> libraryStatusLabel;
    QPointer<QPushButton> libraryVideoButton;
    QPointer<QPushButton> libraryRestoreButton;
    QPointer<ActionPreviewView> libraryActionPreview;
    QPointer<QTableView> libraryPetTable;
    QPointer<QPushButton> libraryCollectionApplyButton;
    QPointer<QWidget> libraryDetailView;
    std::vector<PetRecord> libraryPets;
    std::vector<PetLinkCollectionSummary> libraryCollections;
    std::optional<std::string> librarySelectedCollectionID;
    bool libraryShowsCollectionOverview = true;
    bool isFetchingLibraryCollections = false;
    bool isRenderingPetLibrary = false;
    std::optional<std::string> librarySelectedActionID;
    // The library window's controls the status refresh reaches besides those above: the account
    // buttons, disabled while an account job runs, and the bar that shows a video job running.
    std::vector<QPointer<QPushButton>> libraryAccountButtons;
    QPointer<GardenProgressBar> libraryVideoProgressBar;
    std::unique_ptr<QTimer> collectionCarouselTimer;
    std::vector<std::string> collectionCarouselPetIDs;
    int collectionCarouselIndex = 0;
    std::string collectionCarouselTitle;
    bool isVideoProcessing = false;
    std::string videoProcessingMessage;
    // The desktop-wide right-click fallback: installed once at launch, removed at termination.
    std::optional<QMetaObject::Connection> globalRightClickMonitor;
    void installGlobalRightClickMonitor();

private:
    void finishPairing(const std::optional<PetLinkPairResponse>& reply,
                       const std::exception_ptr& error,
                       const std::optional<std::string>& linkTarget, const std::string& serverBase);
    void runPetInstallJob(const std::string& petId, const std::string& serverBase,
                          PetInstallPurpose purpose, const std::string& name);
    void finishPetInstall(const std::optional<PetRecord>& installed,
                          const std::exception_ptr& error, PetInstallPurpose purpose,
                          const std::string& name);

    std::unique_ptr<VideoFilePicker> videoFilePicker_;
    // Steps of a link hand-over carried out by this object itself.
    class OwnIncomingLinkSteps;

    std::optional<std::filesystem::path> resourcesDirectoryOverride_;
    // Owned by the library window once attached; by this object before.
    QPointer<QMenuBar> mainMenu_;
    platform::DesktopOpener* desktopOpener_ = nullptr;
    IncomingLinkSteps* incomingLinkSteps_ = nullptr;
    std::unique_ptr<AlertPresenter> alertPresenter_;
};

// The one application object of a running program (set by the entry point; none in tests and
// in the command-line modes).
extern AppDelegate* delegate;

} // namespace velvo
