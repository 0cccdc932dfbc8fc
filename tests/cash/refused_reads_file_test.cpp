// The faulty lines' sums in RefusedReads as a start finds them: what stands in the file's place is
// never read through nor waited on, a line is said by where it stands and never by its text, and
// each sum is in the error log once whatever kill came at whatever step of its writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cash/text_report.h"
#include "core/conversions.h"
#include "core/file_sync.h"
#include "core/text_file.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMinuteMs = 60000;
// A user neither root nor the station's (the tests run as root) nor the program folder's owner.
constexpr uid_t kOtherUser = 65534;
constexpr const char* kSecret = "root:SECRET-LINE";

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
}

// The money of the faulty line's lines written down: its first read whole, its sums after it.
int RefusedMoney(const std::string& errors) {
    int money = 0;
    const std::regex line(
        R"(more reports than a coin acceptor can, not credited[^\r\n]*? (\d+)元)");
    for (std::sregex_iterator it(errors.begin(), errors.end(), line), end; it != end; ++it)
        money += std::stoi((*it)[1]);
    return money;
}

// A file only root may read, outside the program folder.
fs::path RootOnlyFile(const fs::path& outside) {
    const fs::path secret = outside / "secret";
    WriteFileBytes(secret,
                   std::string(kSecret) + "\tx\tcoin\t1\t1\t1\t50\t2026/01/01 00:00:00\r\n");
    ::chmod(secret.c_str(), 0600);
    return secret;
}

struct InPlace {
    const char* what;
    const char* file;  // of the program folder
    std::function<void(const fs::path& name, const fs::path& outside)> make;
    const char* said;  // in the error log
};

// A start with each of these in the place of a file it reads at every start: it ends, never reads
// through the link nor waits on the fifo, never quotes what stands there, and says what it found.
TEST(RefusedReadsFile, WhatStandsInAStartsFilesPlaceIsNeitherWaitedOnNorReadThrough) {
    const InPlace cases[] = {
        {"a fifo", "RefusedReads",
         [](const fs::path& f, const fs::path&) { ::mkfifo(f.c_str(), 0644); },
         "RefusedReads not read back (not a regular file)"},
        {"a link to /dev/zero", "RefusedReads",
         [](const fs::path& f, const fs::path&) { fs::create_symlink("/dev/zero", f); },
         "RefusedReads not read back (a symbolic link)"},
        {"another user's link to a file only root reads", "RefusedReads",
         [](const fs::path& f, const fs::path& o) {
             fs::create_symlink(RootOnlyFile(o), f);
             ASSERT_EQ(::lchown(f.c_str(), kOtherUser, kOtherUser), 0);
         },
         "RefusedReads not read back (a symbolic link)"},
        {"another user's second name of a file only root reads", "RefusedReads",
         [](const fs::path& f, const fs::path& o) {
             const fs::path secret = RootOnlyFile(o);
             ASSERT_EQ(::chown(secret.c_str(), kOtherUser, kOtherUser), 0);
             fs::create_hard_link(secret, f);
         },
         "RefusedReads not read back (a hard link to a file of another user)"},
        {"a line that is no sum", "RefusedReads",
         [](const fs::path& f, const fs::path&) {
             WriteFileBytes(f, std::string(kSecret) + "\tpassword\r\n");
         },
         "a sum of refused reads not read back: line 1, 25 bytes, 2 fields"},
        {"a sum of 25 digits", "RefusedReads",
         [](const fs::path& f, const fs::path&) {
             WriteFileBytes(f,
                            "MSComm5_OnComm\tline sent more reports than a coin acceptor can\t"
                            "coin\t1\t3\t3\t1234567890123456789012345\t2026/01/01 00:00:00\r\n");
         },
         "a sum of refused reads not read back: line 1, 119 bytes, its money not a number"},
        {"a negative sum", "RefusedReads",
         [](const fs::path& f, const fs::path&) {
             WriteFileBytes(f,
                            "\r\nMSComm5_OnComm\tline sent more reports than a coin acceptor "
                            "can\tcoin\t1\t3\t3\t-150\t2026/01/01 00:00:00\r\n");
         },
         "a sum of refused reads not read back: line 2, 98 bytes, its money not a number"},
        {"a fifo", "PayOpen", [](const fs::path& f, const fs::path&) { ::mkfifo(f.c_str(), 0644); },
         "PayOpen unreadable, moved to PayOpen.bad: (not read: not a regular file)"},
        {"another user's link to a file only root reads", "PayOpen",
         [](const fs::path& f, const fs::path& o) {
             fs::create_symlink(RootOnlyFile(o), f);
             ASSERT_EQ(::lchown(f.c_str(), kOtherUser, kOtherUser), 0);
         },
         "PayOpen unreadable, moved to PayOpen.bad: (not read: a symbolic link)"},
        {"a fifo", "Coin.dog",
         [](const fs::path& f, const fs::path&) { ::mkfifo(f.c_str(), 0644); },
         "Coin.dog not read (not a regular file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.what);
        TempDir outside;
        CashSiteOptions o;
        o.beforeStart = [&](const fs::path& home) { c.make(home / c.file, outside.path()); };
        CashSite site(o);
        site.advance(6000);
        EXPECT_TRUE(site.st->server().Timer1().enabled()) << "the heartbeat runs";
        const std::string errors = site.errorLog();
        EXPECT_EQ(Count(errors, c.said), 1) << errors;
        EXPECT_EQ(errors.find("SECRET"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("726F6F74"), std::string::npos) << errors;  // "root" in hex
        EXPECT_EQ(errors.find("not credited"), std::string::npos) << errors;
    }
}

// The program folder as a kill left it, at a start.
CashSiteOptions StartOn(const fs::path& image) {
    CashSiteOptions o;
    o.beforeStart = [image](const fs::path& home) { ASSERT_TRUE(CopyFolder(image, home)); };
    return o;
}

// Images of the program folder, under disk, at each write of the sums, of their lines and at the
// file's removal.
struct KillPoints {
    const fs::path disk;
    std::vector<fs::path> images;
    int taken = 0;
    ScopedBeforeSyncHook hook;
    explicit KillPoints(fs::path d)
        : disk(std::move(d)), hook([this](const fs::path& file, uint64_t, std::string_view) {
              const std::string name = file.filename().string();
              if (name.find("RefusedReads") == std::string::npos && !name.starts_with("Err"))
                  return;
              fs::path home = file.parent_path();
              if (home.filename() == "Log") home = home.parent_path();
              images.push_back(disk / std::to_string(taken++));
              CopyDiskImage(home, images.back());
          }) {
        fs::create_directories(disk);
    }
};

// Killed at each step of the minute's sum (its line's reserve record, the line, the file's
// removal), then at each step of the next start's: the sum's money is on record exactly once.
TEST(RefusedReadsFile, ASumIsOnRecordOnceWhateverStepAKillCameAt) {
    CashSite site;
    const int sent = StuckAt20Ms(site);
    TempDir disk;
    std::vector<fs::path> firsts;
    {
        KillPoints kill(disk.path() / "first");
        site.advance(kMinuteMs);
        firsts = kill.images;
    }
    ASSERT_GE(firsts.size(), 2u);
    EXPECT_EQ(RefusedMoney(site.errorLog()), sent * 50);
    int restarts = 0;
    for (size_t i = 0; i < firsts.size(); ++i) {
        SCOPED_TRACE("killed at step " + std::to_string(i));
        std::vector<fs::path> seconds;
        {
            // The start writes the sums a stopped station left: killed at each of its steps too.
            KillPoints kill(disk.path() / ("second" + std::to_string(i)));
            CashSite restarted(StartOn(firsts[i]));
            restarted.advance(1000);
            seconds = kill.images;
            kill.images.clear();
            restarted.advance(kMinuteMs);
            const std::string errors = restarted.errorLog();
            EXPECT_EQ(RefusedMoney(errors), sent * 50) << errors;
            EXPECT_FALSE(fs::exists(restarted.st.dir.path() / "RefusedReads"));
        }
        for (size_t k = 0; k < seconds.size(); ++k) {
            SCOPED_TRACE("and at step " + std::to_string(k) + " of the next start");
            CashSite again(StartOn(seconds[k]));
            again.advance(kMinuteMs);
            const std::string errors = again.errorLog();
            EXPECT_EQ(RefusedMoney(errors), sent * 50) << errors;
            ++restarts;
        }
    }
    EXPECT_GT(restarts, 0) << "a start wrote the sum down";
}

// The station as a kill at each write from here on leaves its disk: before the write (a journal's
// record cut off), and as it is once the step is over (take).
struct KillsFromHere {
    const fs::path disk;
    std::vector<fs::path> images;
    ScopedBeforeSyncHook hook;
    explicit KillsFromHere(fs::path d)
        : disk(std::move(d)), hook([this](const fs::path& file, uint64_t at, std::string_view) {
              fs::path home = file.parent_path();
              if (home.filename() == "Log") home = home.parent_path();
              take(home);
              if (file.filename() == "PayOpen") fs::resize_file(images.back() / "PayOpen", at);
          }) {
        fs::create_directories(disk);
    }
    void take(const fs::path& home) {
        images.push_back(disk / std::to_string(images.size()));
        CopyDiskImage(home, images.back());
    }
};

// The money of a faulty line's refused reads in the error log: the first read's line and the sums.
int RefusedMoneyOf(const std::string& errors, const std::string& why) {
    int money = 0;
    const std::regex line(why + R"(, not credited[^\r\n]*? (\d+)元)");
    for (std::sregex_iterator it(errors.begin(), errors.end(), line), end; it != end; ++it)
        money += std::stoi((*it)[1]);
    return money;
}

struct RefusedRead {
    const char* what;
    // The payment and what comes before the refused reads; the line they come on.
    std::function<void(CashSite&)> before;
    int com;
    std::string read;  // each refused read's bytes, sent at 4 ms a report
    int reads;
    std::string port;  // as the journal names it
    const char* why;   // as the error log says it
    // The money on record outside the refusals: credited, owed back.
    std::function<int(CashSite&, const std::string& errors)> otherwise;
};

// A disk with no file left to make (no free inode): RefusedReads cannot be made nor replaced, and
// no other file either, while appends to the logs and the journal still go. Set again after each
// kill's stand-in, which clears it.
void NoNewFile(bool on) {
    if (on)
        SetWriteRefusal([](const fs::path& f) { return f.filename().string().ends_with(".tmp"); });
}

// A faulty line's read is refused (said whole, then summed) while its bytes wait in the open
// payment's journal: killed at every write from the bytes' arrival to the journal's mark that they
// were handled, the station starts again on its disk, and each read's money is on record once,
// refused or (where nothing said it was refused yet) handled anew, never both. noNewFile: the
// disk makes no new file throughout (RefusedReads is never made).
void ARefusedReadIsOnRecordOnceThroughKills(bool noNewFile) {
    // Coins paid, and tokens taken off the fee of 3000.
    const auto paidOnScreen = [](CashSite& s, const std::string&) {
        return static_cast<int>(Val(s.label("Lab_Pay").caption()) + 3000 -
                                Val(s.label("Lab_NeedPay2").caption()));
    };
    // Late coins paid back, written down as owed (a start's), or as coins of no payment: one line
    // each.
    const auto owedBack = [](CashSite&, const std::string& errors) {
        return 50 * (Count(errors, "; paid back)") +
                     Count(errors, "coin after the close change not paid") +
                     Count(errors, "coin with no payment open, not credited: 50元"));
    };
    const auto feeOpen = [](CashSite& s) {
        s.startPay("StartPay?S1?5?停車費?3000?0?1?0?0?t");
        s.advance(500);
    };
    const RefusedRead cases[] = {
        {"a coin line that sends more than an acceptor can", feeOpen, 2,
         "CA1\rCA1\rCA1\rCA1\rCA1\rCA1\rCA1\rCA1\r", 2, "MSComm5",
         "line sent more reports than a coin acceptor can", paidOnScreen},
        {"a token line that sends more than an acceptor can", feeOpen, 13,
         "TK1\rTK1\rTK1\rTK1\rTK1\rTK1\rTK1\rTK1\r", 2, "MSComm13",
         "line sent more reports than a token acceptor can", paidOnScreen},
        {"late coins past what an acceptor told off has on its way",
         [](CashSite& s) {
             s.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
             s.advance(500);
             s.coin50->insert(1);
             s.advance(300);
             // The two an acceptor may have on their way: paid back.
             for (int i = 0; i < 2; ++i) {
                 s.line(2).send("CA1\r");
                 s.advance(300);
             }
             for (int i = 0; i < 100 && (s.cash().PayingBackLateMoney() || s.cash().hopperBusy());
                  ++i)
                 s.advance(100);
         },
         2, "CA1\r", 2, "MSComm5", "past what an acceptor told off has on its way", owedBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CashSiteOptions o;
        o.extraIni = "CoinCom4=13\nTokenMode=1\nTokenMoney=10\nTokenMaxMoney=5000\n";
        o.extraPorts = {13};
        CashSite site(o);
        NoNewFile(noNewFile);
        c.before(site);
        const int already = c.otherwise(site, site.errorLog());
        const int count = ReportDigit(c.read) * static_cast<int>(c.read.size() / 4);
        const int worth = count * (c.com == 13 ? 10 : 50);
        TempDir disk;
        int restarts = 0;
        // Started again on an image: the money of the refused reads on record, refused or handled
        // anew. kills: where a kill in the start's own steps leaves the disk.
        const auto restartOn = [&](const fs::path& image, std::vector<fs::path>* kills) {
            CashSiteOptions again = StartOn(image);
            again.extraIni = o.extraIni;
            again.extraPorts = o.extraPorts;
            std::unique_ptr<KillsFromHere> kill;
            if (kills)
                kill = std::make_unique<KillsFromHere>(disk.path() /
                                                       ("start" + std::to_string(restarts)));
            NoNewFile(noNewFile);
            ++restarts;
            CashSite restarted(again);
            // What the start handled again, on the screen before the countdown ends it.
            restarted.advance(2000);
            if (kill) *kills = kill->images;
            kill.reset();
            NoNewFile(noNewFile);
            const int otherwise = c.otherwise(restarted, restarted.errorLog()) - already;
            restarted.advance(kMinuteMs);
            const std::string after = restarted.errorLog();
            return std::pair(RefusedMoneyOf(after, c.why) + otherwise, after);
        };
        for (int r = 0; r < c.reads; ++r) {
            SCOPED_TRACE("refused read " + std::to_string(r + 1));
            for (size_t at = 0; at < c.read.size(); at += 4)
                site.line(c.com).send(c.read.substr(at, 4), static_cast<int64_t>(at));
            // Read, and on disk, before its quiet gap ends.
            site.advance(static_cast<int64_t>(c.read.size()) + 10);
            std::vector<fs::path> images;
            {
                KillsFromHere kill(disk.path() / std::to_string(r));
                NoNewFile(noNewFile);
                site.advance(1000);
                kill.take(site.st.dir.path());
                images = kill.images;
            }
            NoNewFile(noNewFile);
            ASSERT_FALSE(images.empty());
            ASSERT_NE(ReadFileBytes(images.front() / "PayOpen")
                          .value_or("")
                          .find("PayRaw?" + c.port + "?"),
                      std::string::npos)
                << "the read's bytes wait in the journal";
            const std::string errors = site.errorLog();
            // The first said whole at once, the second summed for the minute's line (with no file
            // to keep the sum in, each at once).
            ASSERT_EQ(RefusedMoneyOf(errors, c.why), noNewFile ? worth * (r + 1) : worth) << errors;
            for (size_t i = 0; i < images.size(); ++i) {
                SCOPED_TRACE("killed at step " + std::to_string(i));
                std::vector<fs::path> seconds;
                const auto [money, after] = restartOn(images[i], &seconds);
                EXPECT_EQ(money, worth * (r + 1)) << after;
                for (size_t k = 0; k < seconds.size(); ++k) {
                    SCOPED_TRACE("and at step " + std::to_string(k) + " of the next start");
                    const auto [again, later] = restartOn(seconds[k], nullptr);
                    EXPECT_EQ(again, worth * (r + 1)) << later;
                }
            }
        }
        EXPECT_GT(restarts, 20);
        if (noNewFile) {
            EXPECT_FALSE(fs::exists(site.st.dir.path() / "RefusedReads"));
        }
    }
    SetWriteRefusal({});
}

TEST(RefusedReadsFile, ARefusedReadIsOnRecordOnceWhateverStepAKillCameAt) {
    ARefusedReadIsOnRecordOnceThroughKills(false);
}

// The same on a disk that makes no new file: where the journal stood at each refused read goes
// with the refusal's own line of the error log, and a start looks there too.
TEST(RefusedReadsFile, ARefusedReadIsOnRecordOnceThroughAKillWhenNoFileCanBeMade) {
    ARefusedReadIsOnRecordOnceThroughKills(true);
}

// A report of three coins read after the off: the two an acceptor's path may hold are owed back,
// the third refused. Killed at every write from its arrival to the journal's mark, each of its
// coins is on record once after the restart: owed back or refused, never lost between the two.
TEST(RefusedReadsFile, ALateReportPartlyRefusedKeepsItsOwedCoinsThroughAKill) {
    CashSite site;
    site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
    site.advance(500);
    site.coin50->insert(1);
    site.advance(300);
    site.line(2).send("CA3\r");
    site.advance(14);
    TempDir disk;
    std::vector<fs::path> images;
    {
        KillsFromHere kill(disk.path());
        site.advance(1000);
        kill.take(site.st.dir.path());
        images = kill.images;
    }
    // Owed back: its own line, or (a kill before that line) the start's shortfall of the payback
    // on disk; where both are there they are one sum.
    const auto onRecord = [](const std::string& errors) {
        const auto sum = [&](const char* pattern) {
            int total = 0;
            const std::regex line(pattern);
            for (std::sregex_iterator it(errors.begin(), errors.end(), line), end; it != end; ++it)
                total += std::stoi((*it)[1]);
            return total;
        };
        const int owed = std::max(
            sum(R"(coin (?:after acceptance off|with no payment open), not credited: (?:S1 )?(\d+)元)"),
            sum(R"(coin after the close change not paid: S1 asked (\d+))"));
        return owed + RefusedMoneyOf(errors, "past what an acceptor told off has on its way");
    };
    ASSERT_EQ(onRecord(site.errorLog()), 150) << site.errorLog();
    ASSERT_GT(images.size(), 1u);
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("killed at step " + std::to_string(i));
        CashSite restarted(StartOn(images[i]));
        restarted.advance(2000);
        restarted.advance(kMinuteMs);
        EXPECT_EQ(onRecord(restarted.errorLog()), 150) << restarted.errorLog();
    }
}

// Two reports of an idle coin line, the second handed over (on disk) before the first one's quiet
// gap ends: the journal keeps the second's bytes past the first read and marks that read handled
// in a write after its coin's line. Killed at every write from the first gap's end to the
// journal's emptying, each report is on record once after the restart: written down as a coin of
// no payment (or refused, past the bound), or handled anew, never both. noNewFile: RefusedReads is
// never made, and where the journal stood goes with the coin's own line.
void AnIdleCoinIsOnRecordOnceThroughKills(bool noNewFile) {
    const auto onRecord = [](const std::string& errors) {
        int money = 0;
        const std::regex idle(R"(coin with no payment open, not credited: (\d+)元)");
        for (std::sregex_iterator it(errors.begin(), errors.end(), idle), end; it != end; ++it)
            money += std::stoi((*it)[1]);
        return money + RefusedMoneyOf(errors, "past what an acceptor told off has on its way") +
               RefusedMoneyOf(errors, "line sent more reports than a coin acceptor can");
    };
    CashSite site;
    NoNewFile(noNewFile);
    site.line(2).handOverBeforeReceive(30);
    site.advance(1000);
    site.line(2).send("CA1\r");
    site.line(2).send("CA1\r", 60);
    site.advance(61);
    ASSERT_EQ(Count(ReadFileBytes(site.st.dir.path() / "PayOpen").value_or(""), "PayRaw?MSComm5?"),
              2)
        << "both reports wait in the journal";
    TempDir disk;
    std::vector<fs::path> images;
    {
        KillsFromHere kill(disk.path());
        NoNewFile(noNewFile);
        site.advance(1000);
        images = kill.images;
    }
    NoNewFile(noNewFile);
    ASSERT_EQ(onRecord(site.errorLog()), 100) << site.errorLog();
    ASSERT_GT(images.size(), 2u);
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("killed at step " + std::to_string(i));
        CashSite restarted(StartOn(images[i]));
        NoNewFile(noNewFile);
        restarted.advance(2000);
        restarted.advance(kMinuteMs);
        EXPECT_EQ(onRecord(restarted.errorLog()), 100) << restarted.errorLog();
    }
    if (noNewFile) {
        EXPECT_FALSE(fs::exists(site.st.dir.path() / "RefusedReads"));
    }
    SetWriteRefusal({});
}

TEST(RefusedReadsFile, AnIdleCoinIsOnRecordOnceWhateverStepAKillCameAt) {
    AnIdleCoinIsOnRecordOnceThroughKills(false);
}

TEST(RefusedReadsFile, AnIdleCoinIsOnRecordOnceThroughAKillWhenNoFileCanBeMade) {
    AnIdleCoinIsOnRecordOnceThroughKills(true);
}

// The money a coin line's reports may be, written down: as coins of no payment, as late money of
// the payment a restart found, inside noise, among a faulty line's errors.
int CoinsWrittenDown(const std::string& errors) {
    int money = 0;
    const std::regex line(
        R"((?:coin with no payment open, not credited: |coin after acceptance off, not credited: )"
        R"(\S+ |coin report inside noise, not credited, it may be money: \d+ coin\(s\) |)"
        R"(coin report among line errors, nothing credited: \d+ coin\(s\) )(\d+)元)");
    for (std::sregex_iterator it(errors.begin(), errors.end(), line), end; it != end; ++it)
        money += std::stoi((*it)[1]);
    return money;
}

// The error log of the station's folder, wherever a restart on an image put it.
std::string ErrorsOf(CashSite& site) {
    return ReadBig5(ErrorLogPath(site.station().home(), site.st.loop().now()));
}

struct WrittenBeforeItsMark {
    const char* what;
    std::function<void(CashSite&)> before;
    // On the 50-dollar line, at ms from now: the read whose line comes before its mark first.
    std::vector<std::pair<std::string, int64_t>> sends;
    int money;
};

// A read of a coin line written down (not credited) in a write before the journal's mark of it,
// where that mark does not empty the journal (a payment open, or the next report handed over in
// the read's quiet gap): killed at every write from the bytes on disk on, each report's money is
// on record once after the restart, written down or handled anew (credited to the payment taken
// back), never both nor neither. noNewFile: RefusedReads is never made.
void WrittenDownBeforeItsMarkIsOnRecordOnce(bool noNewFile) {
    const auto fee = [](CashSite& s) {
        s.startPay("StartPay?S1?5?停車費?3000?0?1?0?0?t");
        s.advance(500);
    };
    const WrittenBeforeItsMark cases[] = {
        {"a coin at a restart before any fee, the next report handed over in its gap",
         [](CashSite& s) {
             // The stopped station's payment lost its countdown: the start reports it, and a coin
             // before the next fee is its late money, written down as owed back.
             s.startPay("StartPay?K5?50?停車費?50?0?1?0?0?t");
             s.advance(3000);
             TempDir disk;
             CopyDiskImage(s.station().home(), disk.path() / "image");
             CutOffKilled(s.st);
             s.advance(40000);
             const fs::path home = s.st.dir.path() / "restarted";
             ASSERT_TRUE(CopyFolder(disk.path() / "image", home));
             RestartOnImage(s.st, home);
             s.advance(3000);
         },
         {{"CA1\r", 0}, {"CA1\r", 60}},
         100},
        {"a coin inside printable noise at idle, the next report handed over in its gap",
         {},
         {{"#=CA1\r", 0}, {"CA1\r", 60}},
         100},
        {"a coin inside noise in a payment",
         fee,
         {{"\xFF"
           "CA1\r",
           0}},
         50},
        {"a coin hard on the heels of a faulty line's noise, in a payment",
         [&](CashSite& s) {
             fee(s);
             for (int i = 0; i < 3; ++i) {
                 s.line(2).send(std::string("\x00\xFF\x00\r", 4));
                 s.advance(200);
             }
         },
         {{"CA1\r", 0}},
         50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CashSite site;
        NoNewFile(noNewFile);
        if (c.before) c.before(site);
        // Credited to a payment on the screen (taken back by a start), or written down.
        const auto onRecord = [](CashSite& s) {
            const int paid = static_cast<int>(Val(s.label("Lab_Pay").caption()));
            s.advance(kMinuteMs);
            return paid + CoinsWrittenDown(ErrorsOf(s));
        };
        const int already = CoinsWrittenDown(ErrorsOf(site));
        site.line(2).handOverBeforeReceive(30);
        for (const auto& [bytes, at] : c.sends) site.line(2).send(bytes, at);
        site.advance(c.sends.back().second + 1);
        ASSERT_NE(
            ReadFileBytes(site.station().home() / "PayOpen").value_or("").find("PayRaw?MSComm5?"),
            std::string::npos)
            << "the reports wait in the journal";
        TempDir disk;
        std::vector<fs::path> images;
        {
            KillsFromHere kill(disk.path());
            NoNewFile(noNewFile);
            site.advance(1000);
            images = kill.images;
        }
        NoNewFile(noNewFile);
        ASSERT_EQ(CoinsWrittenDown(ErrorsOf(site)) - already, c.money) << ErrorsOf(site);
        ASSERT_GT(images.size(), 1u);
        for (size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE("killed at step " + std::to_string(i));
            CashSite restarted(StartOn(images[i]));
            NoNewFile(noNewFile);
            restarted.advance(2000);
            EXPECT_EQ(onRecord(restarted) - already, c.money) << ErrorsOf(restarted);
        }
        if (noNewFile) {
            EXPECT_FALSE(fs::exists(site.station().home() / "RefusedReads"));
        }
    }
    SetWriteRefusal({});
}

TEST(RefusedReadsFile, AReadWrittenDownBeforeItsMarkIsOnRecordOnceWhateverStepAKillCameAt) {
    WrittenDownBeforeItsMarkIsOnRecordOnce(false);
}

TEST(RefusedReadsFile, AReadWrittenDownBeforeItsMarkIsOnRecordOnceWhenNoFileCanBeMade) {
    WrittenDownBeforeItsMarkIsOnRecordOnce(true);
}

// A file that cannot be removed nor rewritten (made immutable, a full disk): its sums are written
// down once, not again at every start.
TEST(RefusedReadsFile, ASumThatCannotBeRemovedIsWrittenDownOnce) {
    CashSite site;
    const int sent = StuckAt20Ms(site);
    TempDir disk;
    const fs::path image = disk.path() / "image";
    CopyDiskImage(site.st.dir.path(), image);
    ASSERT_TRUE(fs::exists(image / "RefusedReads"));
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        ScopedBeforeSyncHook keep({});
        SetWriteRefusal([](const fs::path& f) { return f.filename() == "RefusedReads"; });
        CashSite restarted(StartOn(image));
        restarted.advance(2000);
        const std::string errors = restarted.errorLog();
        EXPECT_EQ(RefusedMoney(errors), sent * 50) << errors;
        EXPECT_EQ(Count(errors, "summed by a station that stopped"), 1) << errors;
        ASSERT_TRUE(fs::exists(restarted.st.dir.path() / "RefusedReads"));
        CopyDiskImage(restarted.st.dir.path(), image);
    }
}

}  // namespace
}  // namespace ps::test
