// A report waiting in ReSendWait whose folder reads but will not let a file go (a read-only
// mount): filed in ReSend once, at the start that finds it or when its live send goes
// unanswered, and replayed once, not at each heartbeat; across restarts and a kill at each step
// of its filing (the copy, the removal, the file that remembers it) it still reaches the car park
// once, and never twice but where that file could not be written. Once the folder lets it go,
// the copy goes and nothing is remembered.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/file_sync.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/station_fixture.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWaiting = "20260101000000000_W1.txt";
constexpr std::string_view kLine = "PayInfo2?W1?50?0?0?0?0?OK\r\n";

enum class Kill {
    None,          // no kill: restarted after the replay
    AtTheCopy,     // as the copy is written into ReSend
    AtTheRemoval,  // the copy in ReSend, the waiting copy not yet tried
    AtTheMemory,   // as ReSendWaitDone is written
    AfterFiling,   // all done, before the replay
};

struct KeptCase {
    const char* story;
    bool atStart;  // left by a stopped station, else a live report of this run
    Kill kill;
    bool memoryRefused;     // ReSendWaitDone cannot be written (a full disk) until the restart
    size_t most;            // replays the car park may get in all
    bool answered = false;  // the live report is acknowledged: no replay is owed at all
};

// Refusals and hooks set for the test's first station, lifted at its end.
struct Refusals {
    ~Refusals() {
        SetRemoveRefusal({});
        SetWriteRefusal({});
    }
};

bool InWaitingFolder(const fs::path& file) {
    return file.parent_path().filename() == "ReSendWait";
}

size_t FilesIn(const fs::path& folder) {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

class WaitingCopyKept : public testing::TestWithParam<KeptCase> {};

TEST_P(WaitingCopyKept, IsReplayedOnceAcrossRestartsAndKills) {
    const KeptCase c = GetParam();
    const Refusals lifted;
    TempDir imageDir;
    const fs::path image = imageDir.path() / "home";
    fs::path home;
    bool killed = false;
    int removals = 0;
    auto kill = [&](Kill at) {
        if (killed || c.kill != at) return;
        killed = true;
        CopyDiskImage(home, image);
    };
    // The waiting folder lets no file go, in the image as in the first home.
    SetRemoveRefusal([&](const fs::path& file) {
        if (!InWaitingFolder(file)) return false;
        // The first try is the rename into ReSend, the second the removal after the copy.
        if (!killed && ++removals == 2) kill(Kill::AtTheRemoval);
        return true;
    });
    bool memoryRefused = c.memoryRefused;
    SetWriteRefusal([&](const fs::path& file) {
        if (file.filename().string().ends_with("_W1.txt") &&
            file.parent_path().filename() == "ReSend")
            kill(Kill::AtTheCopy);
        if (file.filename() != "ReSendWaitDone") return false;
        kill(Kill::AtTheMemory);
        return memoryRefused;
    });

    CashSiteOptions o;
    o.beforeStart = [&](const fs::path& at) {
        home = at;
        if (!c.atStart) return;
        fs::create_directories(at / "ReSendWait");
        WriteFileBytes(at / "ReSendWait" / kWaiting, kLine);
    };
    CashSite site(o);
    // The station runs until the kill, and not a step further.
    auto run = [&](int64_t ms) {
        for (int64_t t = 0; t < ms && !killed; t += 200) site.advance(200);
    };
    StartHeartbeat(site.station());
    if (!c.atStart && !killed) {
        // The live report and its resend are lost (unless answered); the replay's is
        // acknowledged.
        if (!c.answered)
            site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
        site.startPay("StartPay?W1?30?停車費?50?0?1?0?0?t");
        ASSERT_EQ(site.coin50->insert(1), 1);
        run(3000);
        ASSERT_EQ(FilesIn(home / "ReSendWait"), 1u) << "the report waits in ReSendWait";
    }
    // Filed unanswered within seconds, replayed once its minute is over.
    run(20000);
    kill(Kill::AfterFiling);
    run(60000);
    kill(Kill::None);
    ASSERT_TRUE(killed);
    const std::string firstLog = site.errorLog();
    CutOffKilled(site.st);
    memoryRefused = false;

    // Started again on what the disk held, and once more; the folder still lets nothing go.
    for (int start = 0; start < 2; ++start) {
        RestartOnImage(site.st, image);
        site.connect();
        site.advance(70000);
    }
    const auto replayed = site.sent("PayInfo2?W1?");
    EXPECT_GE(replayed.size(), c.answered ? 0u : 1u) << "never replayed\n"
                                                     << firstLog << site.errorLog();
    EXPECT_LE(replayed.size(), c.most) << firstLog << site.errorLog();
    EXPECT_EQ(FilesIn(image / "ReSend"), 0u) << "nothing left to replay";
    EXPECT_EQ(FilesIn(image / "ReSendWait"), 1u);
    EXPECT_TRUE(fs::is_regular_file(image / "ReSendWaitDone"));
    EXPECT_NE(site.errorLog().find("cannot be removed"), std::string::npos) << site.errorLog();

    // The folder lets files go again: the copy goes at the next start, and is forgotten.
    SetRemoveRefusal({});
    RestartOnImage(site.st, image);
    site.connect();
    site.advance(20000);
    EXPECT_EQ(site.sent("PayInfo2?W1?").size(), replayed.size());
    EXPECT_EQ(FilesIn(image / "ReSendWait"), 0u);
    EXPECT_FALSE(fs::exists(image / "ReSendWaitDone"));
}

INSTANTIATE_TEST_SUITE_P(
    Reporting, WaitingCopyKept,
    testing::Values(
        KeptCase{"left by a stopped station", true, Kill::None, false, 1},
        KeptCase{"left by a stopped station, killed at the copy", true, Kill::AtTheCopy, false, 1},
        KeptCase{"left by a stopped station, killed before the removal", true, Kill::AtTheRemoval,
                 false, 1},
        KeptCase{"left by a stopped station, killed writing the memory", true, Kill::AtTheMemory,
                 false, 1},
        KeptCase{"left by a stopped station, the memory not written", true, Kill::None, true, 2},
        KeptCase{"filed unanswered", false, Kill::None, false, 1},
        KeptCase{"filed unanswered, killed at the copy", false, Kill::AtTheCopy, false, 1},
        KeptCase{"filed unanswered, killed before the removal", false, Kill::AtTheRemoval, false,
                 1},
        KeptCase{"filed unanswered, killed writing the memory", false, Kill::AtTheMemory, false, 1},
        KeptCase{"filed unanswered, killed before the replay", false, Kill::AfterFiling, false, 1},
        KeptCase{"filed unanswered, the memory not written", false, Kill::None, true, 2},
        KeptCase{"answered live", false, Kill::None, false, 0, true}),
    StoryName{});

}  // namespace
}  // namespace ps::test
