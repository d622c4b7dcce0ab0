// Measures the account link's two heavy paths against the standard tools doing the same work:
// the content hash of a 200 MB pet tree against sha256sum over the same files, and a download
// over loopback against the curl command. Each reports both times and their ratio in one run.
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_download.h"
#include "account_link/pet_link_request.h"
#include "platform/files.h"
#include "support/account_test_server.h"

#include "../process_usage.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using velvo::bench::secondsOf;

// Blocks until the shell command ends. Any status other than zero becomes an exception, so a tool
// that failed early is not averaged in as a fast run.
void runShell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

// A pet-like tree: 16 actions of 125 frames of 100,000 bytes (200 MB), plus a manifest.
const fs::path& petTree() {
    // Both statics live until the process exits, so the reference this function returns stays
    // valid and a second call reuses the tree already written.
    static velvo::platform::PrivateTemporaryDirectory folder("velvo-bench-hash-");
    static bool made = false;
    if (!made) {
        // The fixed seed gives the same bytes on every run. The generator is not reseeded per
        // frame, so the files differ from one another.
        std::mt19937 random(7);
        std::string frame(100'000, '\0');
        for (int action = 0; action < 16; ++action) {
            const fs::path actionFolder =
                folder.path() / "pet" / ("action-" + std::to_string(action));
            fs::create_directories(actionFolder);
            for (int i = 0; i < 125; ++i) {
                for (auto& byte : frame) {
                    byte = static_cast<char>(random());
                }
                char name[16];
                // Gives names such as 0007.png; five more characters would still fit in the
                // 16-byte buffer.
                std::snprintf(name, sizeof name, "%04d.png", i);
                std::ofstream(actionFolder / name, std::ios::binary) << frame;
            }
        }
        std::ofstream(folder.path() / "pet" / "manifest.json") << R"({"name":"Bench"})";
        made = true;
    }
    static const fs::path root = folder.path() / "pet";
    return root;
}

void BM_ContentHashAgainstSha256sum(benchmark::State& state) {
    const fs::path& root = petTree();
    // Warm the page cache so both sides read from memory.
    velvo::petLinkFileIndex(root);
    // The paths travel NUL-separated from find to xargs, and the single quotes keep the root one
    // shell word. The time taken for this side includes starting the shell, find, xargs and
    // sha256sum.
    const std::string tool =
        "find '" + root.string() + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        // Indexing and hashing are timed together, because the content hash is computed from the
        // index that the walk returns.
        ours += secondsOf([&] {
            auto index = velvo::petLinkFileIndex(root);
            benchmark::DoNotOptimize(velvo::petLinkContentHash(index));
        });
        theirs += secondsOf([&] { runShell(tool); });
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / runs;
    state.counters["sha256sum_s"] = theirs / runs;
    // A value below 1 means ours was faster. The iteration count cancels out, so the totals are
    // divided directly.
    state.counters["ratio"] = ours / theirs;
    // 200.0 is 16 × 125 × 100,000 bytes in decimal megabytes; it must change together with the
    // sizes in petTree. The few bytes of the manifest are left out.
    state.counters["ours_MBps"] = 200.0 * runs / ours;
}
// Wall time is needed because the work of the child processes does not show in this process's CPU
// time. The time the library reports spans both sides; the split is only in the counters.
BENCHMARK(BM_ContentHashAgainstSha256sum)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_DownloadAgainstCurl(benchmark::State& state) {
    // 256 MiB, that is 268,435,456 bytes, which the throughput counters below count as about 268.4
    // decimal megabytes.
    const std::int64_t size = 256ll * 1024 * 1024;
    velvo::testing::AccountTestServer server;
    server.setDevice("bench", "bench-secret");
    velvo::testing::AccountTestReply reply;
    reply.generatedBodyBytes = size;
    reply.contentType = "application/octet-stream";
    server.overrideReply(velvo::testing::AccountTestServer::Endpoint::archive, reply);
    velvo::platform::PrivateTemporaryDirectory folder("velvo-bench-download-");
    const auto request = velvo::petLinkRequest(
        server.base(), "/api/client/pets/bench/archive", "GET",
        velvo::PetLinkDevice{.id = "bench", .secret = "bench-secret"}, server.base());
    const std::string tool = "curl -s -o '" + (folder.path() / "curl.bin").string() + "' '" +
                             server.url("/api/client/pets/bench/archive") + "'";
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        ours += secondsOf([&] {
            velvo::petLinkDownload(request, folder.path() / "ours.bin",
                                   velvo::petLinkDownloadMaximumBytes);
        });
        theirs += secondsOf([&] { runShell(tool); });
        // Both files are deleted outside the two stopwatches, so each iteration writes to paths
        // that do not exist yet and pays nothing for truncating old data.
        fs::remove(folder.path() / "ours.bin");
        fs::remove(folder.path() / "curl.bin");
    }
    const double runs = static_cast<double>(state.iterations());
    const double megabytes = static_cast<double>(size) / 1e6;
    state.counters["ours_MBps"] = megabytes * runs / ours;
    state.counters["curl_MBps"] = megabytes * runs / theirs;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_DownloadAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
