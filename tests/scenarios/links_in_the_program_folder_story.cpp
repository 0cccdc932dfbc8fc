// Story: while the station runs, a name it writes in its program folder is taken from it: the open
// payment's journal deleted, or a file or working folder replaced by a link (symbolic or hard) to
// a file or folder outside. What it then writes goes to a fresh file of its own under the name,
// in a real folder; the link is moved aside and said; what is outside keeps its bytes; and a
// payment made meanwhile is found by a restart after a kill.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/file_sync.h"
#include "core/scope_exit.h"
#include "core/text_file.h"
#include "reporting/open_payment.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSiteBytes = "the site's own file\r\n";
// A user neither root nor the station's, nor the program folder's owner.
constexpr uid_t kOtherUser = 65534;

struct Planted {
    const char* name;
    // Puts the link (or nothing) in place of what is at `at`; outside is a folder elsewhere.
    std::function<void(const fs::path& at, const fs::path& outside)> plant;
};

void Replace(const fs::path& at, const std::function<void()>& make) {
    std::error_code ec;
    fs::remove(at, ec);
    make();
}

const Planted kFileLinks[] = {
    {"deleted", [](const fs::path& at, const fs::path&) { Replace(at, [] {}); }},
    {"symbolic_link",
     [](const fs::path& at, const fs::path& o) {
         Replace(at, [&] { fs::create_symlink(o / "site.txt", at); });
     }},
    {"hard_link",
     [](const fs::path& at, const fs::path& o) {
         Replace(at, [&] { fs::create_hard_link(o / "site.txt", at); });
     }},
};

int Count(const std::string& text, std::string_view part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// When the journal loses its name: before the payment opens, before every coin of it, once just
// after its first coin, or every second after its last coin, when nothing more is written to it.
enum class Lost { BeforeTheOpen, BeforeEveryCoin, AfterTheFirstCoin, AfterTheLastCoin };

// A first payment, reported: the journal is there and held open.
void PaidOnce(CashSite& site) {
    site.startPay("StartPay?A1?5?停車費?50?0?1?0?0?t");
    site.advance(2000);
    site.coin50->insert(1);
    site.advance(3000);
    site.settle();
    ASSERT_EQ(site.sent("PayInfo?A1?").size(), 1u);
    site.advance(40000);
    ASSERT_TRUE(fs::exists(site.station().home() / "PayOpen"));
}

// After a first payment, a payment of fee 1000 takes four 50 coins with the car-park link cut,
// the journal losing its name when `when` says, and the station is killed. The restart finds the
// 200 and settles it.
void LoseTheNameAndKill(const Planted& planted, Lost when) {
    TempDir outside;
    WriteFileBytes(outside.path() / "site.txt", kSiteBytes);
    CashSite site;
    const fs::path home = site.station().home();
    PaidOnce(site);

    int losses = 0;
    const auto lose = [&] {
        planted.plant(home / "PayOpen", outside.path());
        ++losses;
    };
    if (when == Lost::BeforeTheOpen) lose();
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.station().server().Winsock1().close();
    site.startPay("StartPay?B2?5?停車費?1000?0?1?0?0?t");
    site.advance(2000);
    for (int i = 0; i < 4; ++i) {
        if (when == Lost::BeforeEveryCoin) lose();
        site.coin50->insert(1);
        site.advance(1500);
        if (when == Lost::AfterTheFirstCoin && i == 0) lose();
    }
    if (when == Lost::AfterTheLastCoin) {
        for (int i = 0; i < 2; ++i) {
            lose();
            site.advance(1000);
        }
    }
    const std::string before = site.errorLog();
    CutOffKilled(site.st);
    RestartOnImage(site.st, home);
    site.advance(60000);

    EXPECT_EQ(ReadFileBytes(outside.path() / "site.txt"), kSiteBytes);
    // Said once for each loss.
    EXPECT_EQ(Count(before, "PayOpen lost its name"), losses) << before;
    // Taken back with its 200, the payment runs its countdown out and is reported once.
    const auto reports = site.sent("PayInfo?B2?");
    ASSERT_EQ(reports.size(), 1u) << site.errorLog();
    EXPECT_EQ(Fields(reports[0]).at(2), "200");
    if (std::string(planted.name) != "deleted") {
        EXPECT_TRUE(fs::exists(fs::symlink_status(home / "PayOpen.bad")));
    }
}

class JournalLostItsName : public testing::TestWithParam<Planted> {};

TEST_P(JournalLostItsName, APaymentMadeAfterIsFoundByTheRestart) {
    LoseTheNameAndKill(GetParam(), Lost::BeforeTheOpen);
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalLostItsName, testing::ValuesIn(kFileLinks),
                         [](const auto& info) { return CaseName(info.param.name); });

struct LostWhilePaying {
    const char* name;
    const Planted& planted;
    Lost when;
};

class JournalLostItsNameWhilePaying : public testing::TestWithParam<LostWhilePaying> {};

// The name is checked at every write of the journal, not only as a payment opens, and every
// second while a payment is open, written to or not.
TEST_P(JournalLostItsNameWhilePaying, ThePaymentsMoneyIsFoundByTheRestart) {
    LoseTheNameAndKill(GetParam().planted, GetParam().when);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalLostItsNameWhilePaying,
    testing::Values(
        LostWhilePaying{"deleted before every coin", kFileLinks[0], Lost::BeforeEveryCoin},
        LostWhilePaying{"deleted after the first coin", kFileLinks[0], Lost::AfterTheFirstCoin},
        LostWhilePaying{"symbolic link after the first coin", kFileLinks[1],
                        Lost::AfterTheFirstCoin},
        LostWhilePaying{"hard link after the first coin", kFileLinks[2], Lost::AfterTheFirstCoin},
        LostWhilePaying{"deleted after the last coin", kFileLinks[0], Lost::AfterTheLastCoin},
        LostWhilePaying{"symbolic link after the last coin", kFileLinks[1], Lost::AfterTheLastCoin},
        LostWhilePaying{"hard link after the last coin", kFileLinks[2], Lost::AfterTheLastCoin}),
    [](const auto& info) { return CaseName(info.param.name); });

// A file or working folder the station writes, taken by a link while it runs.
struct WriterCase {
    const char* name;
    std::function<fs::path(CashSite&)> at;  // the file or folder taken
    bool folder;
    const Planted* link;
    std::function<void(CashSite&)> write;  // what has the station write there
    const char* line;                      // what the fresh file (or one in the folder) holds
};

void ErrorLine(CashSite& site) {
    site.station().WrErrLog(-1, "Timer1_Timer", " a line of the day");
}

void CoinPayment(CashSite& site) {
    site.startPay("StartPay?C3?5?停車費?50?0?1?0?0?t");
    site.advance(2000);
    site.coin50->insert(1);
    site.advance(3000);
    site.settle();
}

// A payment with the car-park link cut is filed in ReSend; the link comes back and it is replayed.
void FiledAndReplayed(CashSite& site) {
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.station().server().Winsock1().close();
    CoinPayment(site);
    site.st.platform.net().setUnreachable("127.0.0.1", false);
    site.advance(60000);
}

fs::path ErrorLogOf(CashSite& s) {
    return ErrorLogPath(s.station().home(), s.st.loop().now());
}
fs::path CoinLogOf(CashSite& s) {
    return PaymentLogPath(s.station().home(), "", s.st.loop().now());
}

// Another user's link in place of a working folder (the tests run as root, and a link root made
// is the site's own, followed).
const Planted kFolderLink = {"symbolic_link", [](const fs::path& at, const fs::path& o) {
                                 fs::remove_all(at);
                                 fs::create_symlink(o, at);
                                 ASSERT_EQ(::lchown(at.c_str(), kOtherUser, kOtherUser), 0);
                             }};

const WriterCase kWriters[] = {
    {"error log, symbolic link", ErrorLogOf, false, &kFileLinks[1], ErrorLine, "a line of the day"},
    {"error log, hard link", ErrorLogOf, false, &kFileLinks[2], ErrorLine, "a line of the day"},
    {"coin log, symbolic link", CoinLogOf, false, &kFileLinks[1], CoinPayment, "C3\t50"},
    {"coin log, hard link", CoinLogOf, false, &kFileLinks[2], CoinPayment, "C3\t50"},
    {"Log folder", [](CashSite& s) { return s.station().path("Log"); }, true, &kFolderLink,
     ErrorLine, "a line of the day"},
    {"ReSend folder", [](CashSite& s) { return s.station().path("ReSend"); }, true, &kFolderLink,
     FiledAndReplayed, nullptr},
};

class LinkInPlaceOfAFile : public testing::TestWithParam<WriterCase> {};

TEST_P(LinkInPlaceOfAFile, TheLineGoesToAFileOfTheStationsOwnAndTheLinkIsMovedAside) {
    const WriterCase& c = GetParam();
    TempDir outside;
    WriteFileBytes(outside.path() / "site.txt", kSiteBytes);
    // A file named as a stored report, in the folder a link points at: never the station's.
    WriteFileBytes(outside.path() / "20260101000000000_X9.txt", kSiteBytes);
    CashSite site;
    StartHeartbeat(site.station());
    site.advance(3000);
    const fs::path at = c.at(site);
    c.link->plant(at, outside.path());
    c.write(site);

    EXPECT_EQ(ReadFileBytes(outside.path() / "site.txt"), kSiteBytes);
    EXPECT_EQ(ReadFileBytes(outside.path() / "20260101000000000_X9.txt"), kSiteBytes);
    size_t outsideFiles = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside.path())) ++outsideFiles;
    EXPECT_EQ(outsideFiles, 2u) << "written into the folder outside";
    const fs::path aside = at.string() + ".link";
    EXPECT_TRUE(fs::is_symlink(aside) || fs::is_regular_file(fs::symlink_status(aside)));
    if (c.folder) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
    } else {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(fs::hard_link_count(at), 1u);
        EXPECT_NE(ReadBig5(at).find(c.line), std::string::npos) << ReadBig5(at);
    }
    const std::string log = site.errorLog();
    EXPECT_EQ(Count(log, "OwnFile"), 1) << log;
    EXPECT_NE(log.find("moved aside to"), std::string::npos) << log;
    if (c.line && c.folder) {
        EXPECT_NE(log.find(c.line), std::string::npos);
    }
    if (!c.line) {
        // The payment reached the car park through the fresh folder.
        EXPECT_EQ(site.sent("PayInfo?C3?").size() + site.sent("PayInfo2?C3?").size(), 1u) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkInPlaceOfAFile, testing::ValuesIn(kWriters),
                         [](const auto& info) { return CaseName(info.param.name); });

const Planted kFolder = {"folder", [](const fs::path& at, const fs::path&) {
                             Replace(at, [&] { fs::create_directory(at); });
                         }};

// The name taken and not given back up to the kill (or a stop): a folder made in its place once,
// after the first coin; or the name deleted, or replaced by a link, every 50 ms from the first
// coin on.
struct TakenUpToTheKill {
    const char* name;
    const Planted& planted;
    int everyMs;      // 0: once, after the first coin
    int coins;        // of 50, 1.5 s apart
    int killAfterMs;  // after the last coin
    bool stop;        // a stop asked, and then the kill
    bool inTheWrite = false;  // planted again inside each write that takes the name back
};

int KeptAside(const fs::path& home) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(home))
        n += e.path().filename().string().starts_with("PayOpen.bad");
    return n;
}

class JournalsNameTakenUpToTheKill : public testing::TestWithParam<TakenUpToTheKill> {};

// Whatever file held the journal when the kill came (none, a link, a folder), the restart finds
// the payment's money, in its journal or in the error log, and reports it once: never written
// down beside its report. The files kept aside for the operator stay within their bound.
TEST_P(JournalsNameTakenUpToTheKill, ThePaymentsMoneyIsReportedOnce) {
    const TakenUpToTheKill& c = GetParam();
    TempDir outside;
    WriteFileBytes(outside.path() / "site.txt", kSiteBytes);
    CashSite site;
    const fs::path home = site.station().home();
    PaidOnce(site);
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.station().server().Winsock1().close();
    site.startPay("StartPay?B2?5?停車費?1000?0?1?0?0?t");
    site.advance(2000);
    bool taking = false;
    // As soon as the journal has cleared its name, before its write takes the name back.
    if (c.inTheWrite) {
        SetWriteRefusal([&](const fs::path& file) {
            if (taking && file.filename() == ".PayOpen.tmp")
                c.planted.plant(home / "PayOpen", outside.path());
            return false;
        });
    }
    const ScopeExit unset([] { SetWriteRefusal(nullptr); });
    const auto wait = [&](int ms) {
        if (!taking || c.everyMs == 0) return site.advance(ms);
        for (int t = 0; t < ms; t += c.everyMs) {
            c.planted.plant(home / "PayOpen", outside.path());
            site.advance(c.everyMs);
        }
    };
    for (int i = 0; i < c.coins; ++i) {
        site.coin50->insert(1);
        site.advance(200);
        if (i == 0 && c.everyMs == 0) c.planted.plant(home / "PayOpen", outside.path());
        taking = true;
        wait(1300);
    }
    wait(c.killAfterMs);
    if (c.stop) {
        site.station().state().gQuitProgram = true;
        for (int i = 0; i < 300 && !site.st.platform.kiosk().quitRequested(); ++i)
            site.advance(100);
        ASSERT_TRUE(site.st.platform.kiosk().quitRequested());
    }
    const std::string before = site.errorLog();
    EXPECT_LE(KeptAside(home), OpenPaymentFile::kKeptAside);
    CutOffKilled(site.st);
    // The folder goes again before the restart.
    if (fs::is_directory(fs::symlink_status(home / "PayOpen"))) fs::remove_all(home / "PayOpen");
    RestartOnImage(site.st, home);
    site.advance(60000);

    EXPECT_EQ(ReadFileBytes(outside.path() / "site.txt"), kSiteBytes);
    const std::string errors = site.errorLog();
    auto reports = site.sent("PayInfo?B2?");
    for (const auto& r : site.sent("PayInfo2?B2?")) reports.push_back(r);
    ASSERT_EQ(reports.size(), 1u) << before << "\n----\n" << errors;
    EXPECT_EQ(Fields(reports[0]).at(2), std::to_string(50 * c.coins));
    EXPECT_EQ(errors.find("unfinished payment: B2"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalsNameTakenUpToTheKill,
    testing::Values(
        TakenUpToTheKill{"folder after the first coin, killed 8 s later", kFolder, 0, 1, 8000,
                         false},
        TakenUpToTheKill{"folder after the first coin, stopped 8 s later", kFolder, 0, 1, 8000,
                         true},
        TakenUpToTheKill{"deleted every 50 ms", kFileLinks[0], 50, 4, 2000, false},
        TakenUpToTheKill{"symbolic link every 50 ms", kFileLinks[1], 50, 4, 2000, false},
        TakenUpToTheKill{"hard link every 50 ms", kFileLinks[2], 50, 4, 2000, false},
        TakenUpToTheKill{"folder every 50 ms", kFolder, 50, 4, 2000, false},
        TakenUpToTheKill{"symbolic link every 50 ms through sixteen coins", kFileLinks[1], 50, 16,
                         2000, false},
        TakenUpToTheKill{"hard link every 50 ms, stopped", kFileLinks[2], 50, 4, 2000, true},
        TakenUpToTheKill{"symbolic link every 50 ms and inside each write, sixteen coins",
                         kFileLinks[1], 50, 16, 2000, false, true},
        TakenUpToTheKill{"hard link every 50 ms and inside each write, sixteen coins",
                         kFileLinks[2], 50, 16, 2000, false, true}),
    [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
}  // namespace ps::test
