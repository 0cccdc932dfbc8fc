// Story: a site keeps a working folder, or Client.ini, elsewhere (another disk) with a link of its
// own in its place. The station follows it as any program would: the stored reports in it are
// replayed, the adverts in it play, a read-only Client.ini behind it is kept. A link another user
// made is no such place: moved aside; where it cannot be, used for nothing at all. And a link
// swapped in for ReSend while the station files and replays reports never gets one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/text_file.h"
#include "platform/sim/sim_video.h"
#include "station/advert_video.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

// A user neither root nor the station's, nor the program folder's owner.
constexpr uid_t kOtherUser = 65534;
// A stored report in a folder outside: never the station's to send or remove.
constexpr std::string_view kOutsideReport = "20260101000000000_X9.txt";
constexpr std::string_view kOutsideLine = "PayInfo2?X9?1?50?OK\r\n";

int Count(const std::string& text, std::string_view part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

size_t FilesIn(const fs::path& folder) {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

void CoinPayment(CashSite& site, const std::string& code) {
    site.startPay("StartPay?" + code + "?5?停車費?50?0?1?0?0?t");
    site.advance(2000);
    site.coin50->insert(1);
    site.advance(3000);
    site.settle();
}

void LinkDown(CashSite& site) {
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.station().server().Winsock1().close();
}

void LinkUp(CashSite& site) {
    site.st.platform.net().setUnreachable("127.0.0.1", false);
}

// Moves what is at name to the folder outside and puts the site's link (root's) in its place.
void KeptElsewhere(const fs::path& name, const fs::path& outside) {
    const fs::path there = outside / name.filename();
    fs::rename(name, there);
    fs::create_symlink(there, name);
}

struct SiteCase {
    const char* name;
    std::string extraIni;
    std::function<void(const fs::path& home, const fs::path& outside)> beforeStart;
    std::function<void(CashSite&, const fs::path& outside)> run;
    const char* linked;  // the name that stays the site's link
};

const SiteCase kSiteCases[] = {
    {"ReSend with a stored report",
     "",
     {},
     [](CashSite& site, const fs::path& outside) {
         StartHeartbeat(site.station());
         LinkDown(site);
         CoinPayment(site, "C3");
         site.advance(20000);
         const fs::path resend = site.station().path("ReSend");
         ASSERT_EQ(FilesIn(resend), 1u) << "the report was not filed";
         KeptElsewhere(resend, outside);
         LinkUp(site);
         site.advance(120000);
         EXPECT_EQ(site.sent("PayInfo2?C3?").size(), 1u) << site.errorLog();
         EXPECT_EQ(FilesIn(outside / "ReSend"), 0u) << "the replayed report is still there";
     },
     "ReSend"},
    {"Flash with the adverts", "Flash=1\n",
     [](const fs::path& home, const fs::path& outside) {
         fs::create_directory(outside / "Flash");
         WriteFileBytes(outside / "Flash" / "ad.mp4", "v");
         fs::create_symlink(outside / "Flash", home / "Flash");
     },
     [](CashSite& site, const fs::path&) {
         EXPECT_EQ(site.station().settings().gFlash, 1);
         EXPECT_EQ(site.station().screen()["List2"].items(), std::vector<std::string>{"ad.mp4"});
     },
     "Flash"},
    {"a read-only Client.ini", "",
     [](const fs::path& home, const fs::path& outside) {
         KeptElsewhere(home / "Client.ini", outside);
         ASSERT_EQ(::chmod((outside / "Client.ini").c_str(), 0444), 0);
         fs::copy_file(outside / "Client.ini", outside / "Client.ini.was");
     },
     [](CashSite& site, const fs::path& outside) {
         EXPECT_EQ(ReadFileBytes(outside / "Client.ini"),
                   ReadFileBytes(outside / "Client.ini.was"));
         EXPECT_EQ(site.station().settings().gMachineID, 1);
     },
     "Client.ini"},
};

class SitesOwnLink : public testing::TestWithParam<SiteCase> {};

TEST_P(SitesOwnLink, IsFollowedAndNothingIsMovedAside) {
    const SiteCase& c = GetParam();
    TempDir outside;
    CashSiteOptions o;
    o.extraIni = c.extraIni;
    if (c.beforeStart)
        o.beforeStart = [&](const fs::path& home) { c.beforeStart(home, outside.path()); };
    CashSite site(o);
    c.run(site, outside.path());
    const fs::path home = site.station().home();
    EXPECT_TRUE(fs::is_symlink(home / c.linked));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / (std::string(c.linked) + ".link"))));
    EXPECT_EQ(Count(site.errorLog(), "OwnFile"), 0) << site.errorLog();
}

INSTANTIATE_TEST_SUITE_P(Cases, SitesOwnLink, testing::ValuesIn(kSiteCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// Another user's link in place of a working folder, to the folder outside, with every name it
// would be moved aside under taken: it cannot be moved aside.
void UnmovableLink(const fs::path& name, const fs::path& outside) {
    fs::remove_all(name);
    fs::create_symlink(outside, name);
    ASSERT_EQ(::lchown(name.c_str(), kOtherUser, kOtherUser), 0);
    fs::create_directory(name.string() + ".link");
    WriteFileBytes(name.string() + ".link/kept", "kept");
    for (int n = 2; n < 1000; ++n) {
        const fs::path taken = name.string() + ".link." + std::to_string(n);
        fs::create_directory(taken);
        WriteFileBytes(taken / "kept", "kept");
    }
}

// A folder on a file system of its own (a tmpfs), as a site's second disk; none where /dev/shm is
// on the same one as the test's folders.
class SecondDisk {
  public:
    explicit SecondDisk(const fs::path& near) {
        std::string name = "/dev/shm/paystation-disk-XXXXXX";
        struct stat here {
        }, there{};
        if (!::mkdtemp(name.data())) return;
        path_ = name;
        if (::stat(near.c_str(), &here) != 0 || ::stat(name.c_str(), &there) != 0 ||
            here.st_dev == there.st_dev)
            path_ = fs::path();
        if (path_.empty()) fs::remove(name);
    }
    ~SecondDisk() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A report left waiting for its acknowledgement by a stopped station, with ReSend on a second
// disk behind the site's link: the start files it there (a rename cannot cross disks), it reaches
// the car park once, and no failure is said. A station stopped after its copy reached ReSend and
// before the waiting copy went leaves both: the same report, filed once.
TEST(SitesOwnLink, AReportLeftWaitingReachesReSendOnASecondDisk) {
    constexpr std::string_view kWaiting = "20260101000000000_W1.txt";
    constexpr std::string_view kLine = "PayInfo2?W1?50?0?0?0?0?OK\r\n";
    for (const bool copiedBeforeTheStop : {false, true}) {
        SCOPED_TRACE(copiedBeforeTheStop ? "copied before the stop" : "left waiting");
        TempDir near;
        const SecondDisk disk(near.path());
        if (disk.path().empty()) GTEST_SKIP() << "/dev/shm is no second file system here";
        CashSiteOptions o;
        o.beforeStart = [&](const fs::path& home) {
            fs::create_directories(home / "ReSendWait");
            WriteFileBytes(home / "ReSendWait" / kWaiting, kLine);
            fs::create_directories(disk.path() / "ReSend");
            if (copiedBeforeTheStop) WriteFileBytes(disk.path() / "ReSend" / kWaiting, kLine);
            fs::remove_all(home / "ReSend");
            fs::create_symlink(disk.path() / "ReSend", home / "ReSend");
        };
        CashSite site(o);
        const fs::path home = site.station().home();
        EXPECT_EQ(FilesIn(home / "ReSendWait"), 0u);
        StartHeartbeat(site.station());
        site.advance(60000);
        EXPECT_EQ(site.sent("PayInfo2?W1?").size(), 1u) << site.errorLog();
        EXPECT_EQ(FilesIn(disk.path() / "ReSend"), 0u);
        EXPECT_EQ(Count(site.errorLog(), "RecoverPendingReports"), 0) << site.errorLog();
        EXPECT_TRUE(fs::is_symlink(home / "ReSend"));
    }
}

// Another user's link in place of ReSend, to a folder holding a file named as a stored report,
// that cannot be moved aside: its report is never sent nor removed, and the station's own
// payment, which cannot be filed, still reaches the car park.
TEST(AnotherUsersLink, ThatCannotBeMovedAsideIsUsedForNothing) {
    TempDir outside;
    WriteFileBytes(outside.path() / kOutsideReport, kOutsideLine);
    CashSite site;
    const fs::path resend = site.station().path("ReSend");
    UnmovableLink(resend, outside.path());
    StartHeartbeat(site.station());
    LinkDown(site);
    CoinPayment(site, "C3");
    site.advance(20000);
    LinkUp(site);
    site.advance(120000);

    EXPECT_EQ(site.sent("PayInfo2?X9?").size(), 0u);
    EXPECT_EQ(ReadFileBytes(outside.path() / kOutsideReport), kOutsideLine);
    EXPECT_EQ(FilesIn(outside.path()), 1u) << "written into the folder outside";
    EXPECT_TRUE(fs::is_symlink(resend));
    const std::string log = site.errorLog();
    EXPECT_EQ(site.sent("PayInfo?C3?").size() + site.sent("PayInfo2?C3?").size(), 1u) << log;
    EXPECT_EQ(Count(log, "nothing written, read or listed through it"), 1) << log;
    EXPECT_EQ(Count(log, "written in its place"), 0) << log;
}

// Another user's link in place of Flash, to a folder of adverts, that cannot be moved aside:
// found at the start, none of its adverts is listed or played; put there while the adverts play,
// the next one is not played through it. Either way the site is told once.
TEST(AnotherUsersLink, InPlaceOfFlashThatCannotBeMovedAsideHasNothingPlayedThroughIt) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "found at the start" : "put there while the adverts play");
        TempDir outside;
        WriteFileBytes(outside.path() / "ad.mp4", "v");
        CashSiteOptions o;
        o.extraIni = "Flash=1\n";
        o.beforeStart = [&](const fs::path& home) {
            if (atStart) return UnmovableLink(home / "Flash", outside.path());
            fs::create_directories(home / "Flash");
            WriteFileBytes(home / "Flash" / "ad.mp4", "v");
        };
        CashSite site(o);
        auto& video = dynamic_cast<SimVideo&>(site.st.platform.video());
        const fs::path flash = site.station().path("Flash");
        if (!atStart) {
            site.station().advert().mAdvertOpen = true;
            site.advance(2000);
            ASSERT_FALSE(video.commands().empty()) << "the adverts never played";
            UnmovableLink(flash, outside.path());
            video.clearCommands();
            video.finish();
        }
        site.advance(5000);

        EXPECT_EQ(site.station().settings().gFlash, atStart ? 0 : 1);
        EXPECT_EQ(site.station().screen()["List2"].items(),
                  atStart ? std::vector<std::string>{} : std::vector<std::string>{"ad.mp4"});
        for (const std::string& c : video.commands()) EXPECT_FALSE(c.starts_with("open ")) << c;
        EXPECT_TRUE(fs::is_symlink(flash));
        const std::string log = site.errorLog();
        EXPECT_EQ(Count(log, "nothing written, read or listed through it"), 1) << log;
    }
}

// Flips ReSend with another user's link to a folder outside, as fast as it can, until stopped.
class LinkFlipper {
  public:
    LinkFlipper(fs::path resend, fs::path outside)
        : resend_(std::move(resend)), outside_(std::move(outside)), thread_([this] { run(); }) {}
    ~LinkFlipper() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int flips() const { return flips_; }

  private:
    void run() {
        const fs::path evil = resend_.parent_path() / ".evil";
        for (int kept = 0; !stop_;) {
            std::error_code ec;
            if (!fs::is_symlink(evil, ec)) {
                // The station moved the link aside meanwhile: what took its place is kept.
                if (fs::exists(fs::symlink_status(evil, ec)))
                    fs::rename(evil, evil.string() + "." + std::to_string(++kept), ec);
                fs::create_symlink(outside_, evil, ec);
                ::lchown(evil.c_str(), kOtherUser, kOtherUser);
            }
            for (int i = 0; i < 2; ++i)
                if (::renameat2(AT_FDCWD, resend_.c_str(), AT_FDCWD, evil.c_str(),
                                RENAME_EXCHANGE) == 0)
                    ++flips_;
        }
        // Left with the station's folder in place.
        std::error_code ec;
        if (fs::is_symlink(resend_, ec) && !fs::is_symlink(evil, ec))
            ::renameat2(AT_FDCWD, resend_.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE);
    }

    fs::path resend_, outside_;
    std::atomic<bool> stop_{false};
    std::atomic<int> flips_{0};
    std::thread thread_;
};

// While the link flips, payments are filed with the car-park link cut and replayed once it is
// back: no report is ever made, moved or removed in the folder outside, nor its file sent, and
// each of the station's own reaches the car park once.
TEST(AnotherUsersLink, SwappedInForReSendGetsNoReport) {
    TempDir outside;
    WriteFileBytes(outside.path() / kOutsideReport, kOutsideLine);
    CashSite site;
    StartHeartbeat(site.station());
    const fs::path resend = site.station().path("ReSend");
    {
        LinkFlipper flipper(resend, outside.path());
        for (int round = 0; round < 8; ++round) {
            LinkDown(site);
            for (int i = 0; i < 3; ++i) CoinPayment(site, "P" + std::to_string(round * 3 + i));
            LinkUp(site);
            site.advance(15000);
        }
        flipper.stop();
        EXPECT_GT(flipper.flips(), 100);
    }
    site.advance(60000);

    EXPECT_EQ(site.sent("PayInfo2?X9?").size(), 0u);
    EXPECT_EQ(ReadFileBytes(outside.path() / kOutsideReport), kOutsideLine);
    std::string outsideFiles;
    for (const auto& e : fs::directory_iterator(outside.path()))
        outsideFiles += e.path().filename().string() + " ";
    EXPECT_EQ(FilesIn(outside.path()), 1u) << "reports outside: " << outsideFiles;
    // The station's own reports reached the car park, each once, live or replayed, but for those
    // the flipper carried off in a folder of the station's that it took away (".evil.N"): another
    // user who may write the program folder can hide any folder in it, and the station cannot send
    // what it cannot see. None stays in a folder the station moved aside itself, nor unsent in
    // ReSend.
    std::set<std::string> carriedOff;
    std::string stored;
    for (const auto& e : fs::directory_iterator(resend.parent_path())) {
        const std::string name = e.path().filename().string();
        if (!fs::is_directory(e.symlink_status()) ||
            !(name.starts_with("ReSend") || name.starts_with(".evil.")))
            continue;
        for (const auto& f : fs::directory_iterator(e.path())) {
            const std::string file = f.path().filename().string();
            stored += name + "/" + file + " ";
            const size_t code = file.find('_');
            if (name.starts_with(".evil.") && code != std::string::npos)
                carriedOff.insert(file.substr(code + 1, file.size() - code - 5) + "?");
        }
    }
    for (int p = 0; p < 24; ++p) {
        const std::string code = "P" + std::to_string(p) + "?";
        const size_t sent =
            site.sent("PayInfo?" + code).size() + site.sent("PayInfo2?" + code).size();
        EXPECT_EQ(sent, carriedOff.contains(code) ? 0u : 1u) << code << " stored: " << stored;
    }
}

}  // namespace
}  // namespace ps::test
