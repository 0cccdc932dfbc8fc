// Story: the program folder sits on a small disk that fills up during a payment, with the link to
// the car park down. The first coin cannot be written down: from then on the station takes no
// more money (every acceptor off, a new payment refused), says so on the screen and on the console
// once, and keeps what it holds in memory. The disk is freed and the car park comes back: the
// payment is written and reaches the car park once, and the station takes money again.
//
// The disk is a real one: a 400 kB tmpfs mounted in a mount namespace of this test's own (root
// only; skipped elsewhere).
//
// And the same disk under the error log and the payment logs, the journal still taking records in
// the block it holds: a burst of coins overpays a hopper payment past what the hoppers pay at once
// and a last coin comes as the close's "off" goes out. Every dollar ends credited, paid back or
// written down: the change not paid is written into the error log once the disk takes it, also
// when the station was killed while the disk was full and starts again after it was freed.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/file_sync.h"
#include "core/text_file.h"
#include "core/write_down_reserve.h"
#include "reporting/reporting.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

// A tmpfs of its own, with TMPDIR pointing into it while it lives.
class SmallDisk {
  public:
    SmallDisk() {
        if (::geteuid() != 0) {
            why_ = "needs root for a mount namespace";
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        // Nothing mounted here reaches the rest of the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("private mounts: ") + std::strerror(errno);
            return;
        }
        char tmpl[] = "/tmp/paystation-disk-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            why_ = "no mount point";
            return;
        }
        at_ = tmpl;
        if (::mount("tmpfs", tmpl, "tmpfs", 0, "size=400k") != 0) {
            why_ = std::string("mount tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (const char* t = std::getenv("TMPDIR")) oldTmp_ = t;
        ::setenv("TMPDIR", tmpl, 1);
    }
    ~SmallDisk() {
        SetWriteRefusal({});
        if (oldTmp_) {
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
        std::error_code ec;
        if (!at_.empty()) fs::remove(at_, ec);
    }
    const std::string& unusable() const { return why_; }
    // The disk's own folder, above the program folder.
    const fs::path& at() const { return at_; }

    // Fills what is left with a file of its own. journalToo: the open payment's journal is refused
    // too (else it goes on taking records into the block it holds).
    void fill(bool journalToo = true) {
        std::ofstream out(at_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
        // tmpfs takes a last partial page: the next small file finds no room.
        for (int i = 0; i < 64; ++i) {
            std::ofstream extra(at_ / ("filler" + std::to_string(i)), std::ios::binary);
            extra << std::string(512, 'y');
        }
        // The open payment's journal keeps the page its first record took, and tmpfs still
        // takes records into it: the disk is full for the journal from now on as well.
        if (journalToo)
            SetWriteRefusal([](const fs::path& file) { return file.filename() == "PayOpen"; });
    }
    // Leaves about this much room: a station starting there cannot take its reserve's blocks.
    void fillLeaving(uint64_t room) {
        struct statvfs v {};
        if (::statvfs(at_.c_str(), &v) != 0) return;
        const uint64_t free = static_cast<uint64_t>(v.f_bfree) * v.f_frsize;
        if (free <= room) return;
        std::ofstream out(at_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (uint64_t n = 0; n + block.size() <= free - room; n += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    void free() {
        SetWriteRefusal({});
        std::error_code ec;
        fs::remove(at_ / "filler", ec);
        for (int i = 0; i < 64; ++i) fs::remove(at_ / ("filler" + std::to_string(i)), ec);
    }

  private:
    std::string why_;
    fs::path at_;
    bool mounted_ = false;
    std::optional<std::string> oldTmp_;
};

int Count(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

TEST(FullDisk, NoMoneyIsTakenThatCannotBeWrittenAndWhatWasTakenIsReportedOnce) {
    SmallDisk disk;
    if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
    CashSite site;
    Station& s = site.station();

    site.startPay("StartPay?D1?30?停車費?130?0?1?0?0?t");
    ASSERT_TRUE(site.coin50->accepting());
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    s.server().Winsock1().close();
    disk.fill();

    // The first coin is taken and cannot be written down: nothing more is taken.
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "50");
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_FALSE(site.coin1->accepting());
    EXPECT_EQ(site.coin50->insert(1), 0) << "a coin taken that cannot be written down";
    EXPECT_EQ(site.coin10->insert(2), 0);
    EXPECT_EQ(site.label("Lab_Message").caption(), std::string(kJournalDownMessage));
    EXPECT_EQ(Count(site.st.platform.console(), "PayOpen cannot be written"), 1);

    // The countdown ends the payment, still on the screen; its report goes nowhere and is held.
    site.advance(35000);
    site.settle();
    EXPECT_EQ(Count(site.st.platform.console(), "PayOpen cannot be written"), 1) << "said once";

    // A new payment is refused while the disk is full: no acceptor goes on.
    site.startPay("StartPay?D2?30?停車費?30?0?1?0?0?t");
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_NE(site.label("Lab_ID").caption(), "D2");

    // The disk is freed and the car park comes back: the payment reaches it once, and money is
    // taken again.
    disk.free();
    site.advance(2000);
    EXPECT_EQ(Count(site.st.platform.console(), "PayOpen can be written again"), 1);
    EXPECT_EQ(s.reporting().StoredReports().size(), 1u) << "the report held in memory is filed";
    site.st.platform.net().setUnreachable("127.0.0.1", false);
    site.connect();
    site.advance(120000);
    const int reports =
        static_cast<int>(site.sent("PayInfo?D1?").size() + site.sent("PayInfo2?D1?").size());
    EXPECT_EQ(reports, 1) << "the payment held in memory reached the car park once";
    site.startPay("StartPay?D3?30?停車費?30?0?1?0?0?t");
    EXPECT_TRUE(site.coin50->accepting());
}

// The payment's first record is its fee: a disk that filled at rest refuses the next payment
// before any acceptor goes on. While the journal cannot be written no path switches an acceptor
// on (the countdown's wake-ups of the note validator included), and once it can be again the
// payment still open takes money again.
TEST(FullDisk, NoAcceptorGoesOnWhileThePaymentCannotBeWrittenAndAllGoOnWhenItCan) {
    SmallDisk disk;
    if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
    CashSite site(CashSiteOptions{.coinTime = 90,
                                  .extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n",
                                  .extraPorts = {8}});
    auto noteOn = [&] { return site.line(8).written().find('\x3E') != std::string::npos; };

    disk.fill();
    site.startPay("StartPay?F1?30?停車費?130?0?1?0?0?t");
    EXPECT_FALSE(site.coin50->accepting()) << "a payment opened that cannot be written";
    EXPECT_NE(site.label("Lab_ID").caption(), "F1");
    EXPECT_EQ(Count(site.st.platform.console(), "PayOpen cannot be written"), 1);
    disk.free();
    site.advance(2000);

    site.startPay("StartPay?F2?30?停車費?130?0?1?0?0?t");
    ASSERT_TRUE(site.coin50->accepting());
    ASSERT_TRUE(noteOn());
    disk.fill();
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(1000);
    ASSERT_EQ(site.label("Lab_Pay").caption(), "50");
    EXPECT_FALSE(site.coin50->accepting());
    site.line(8).clearWrites();
    site.advance(60000);
    EXPECT_FALSE(noteOn()) << "the countdown woke the note validator while nothing can be written";
    EXPECT_FALSE(site.coin50->accepting());

    disk.free();
    site.advance(2000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "F2");
    EXPECT_TRUE(site.coin50->accepting()) << "the payment still open takes money again";
    EXPECT_TRUE(noteOn());
}

int ConsoleSays(SimStation& st, const std::string& part) {
    return static_cast<int>(
        std::count_if(st.platform.console().begin(), st.platform.console().end(),
                      [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// The burst's payment on a disk that fills after its fee, past midnight so that the day's error
// log and payment logs are new files the full disk gives no block to. killed: the station is
// killed once the payment is over, the disk still full, and starts again once it is freed.
// lateRoom: the station started with too little room for its reserve, and the disk was freed
// after its first heartbeat, before the payment.
void OverpaidBurst(bool killed, bool lateRoom = false) {
    TempDir outside;  // where a killed station's disk is kept, off the small disk
    SmallDisk disk;
    if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
    CashSiteOptions options;
    if (lateRoom) options.beforeStart = [&](const fs::path&) { disk.fillLeaving(24 * 1024); };
    CashSite site(options);
    Station* s = &site.station();
    if (lateRoom) {
        ASSERT_EQ(ConsoleSays(site.st, "the write-down reserve"), 1);
        ASSERT_EQ(ConsoleSays(site.st, "cannot be used (No space left on device)"), 1);
        StartHeartbeat(*s);
        site.advance(5000 + 10000);
        disk.free();
        site.advance(16000);
        std::error_code ec;
        EXPECT_EQ(fs::file_size(s->home() / "ErrReserve", ec), WriteDownReserve::kSize)
            << "the reserve was not made once the disk had room";
        EXPECT_EQ(ConsoleSays(site.st, "cannot be used"), 1) << "said once";
        EXPECT_EQ(ConsoleSays(site.st, "is in use now"), 1);
    }
    // What the console says from here on is the payment's.
    const auto said = static_cast<std::ptrdiff_t>(site.st.platform.console().size());
    site.st.loop().setNow(DateTime{2026, 1, 1, 23, 59, 40, 0});
    site.startPay("StartPay?D1?30?停車費?30?0?1?0?0?t");
    ASSERT_TRUE(site.coin50->accepting());
    disk.fill(false);
    site.advance(25000);
    ASSERT_EQ(site.st.loop().now().day, 2);

    // What the journal gives back when the payment leaves it, another program takes at once:
    // the disk stays full until it is freed.
    const ScopedBeforeSyncHook hook([&](const fs::path& file, uint64_t, std::string_view bytes) {
        if (file.filename() == "PayOpen" && bytes.empty()) disk.fill(false);
    });
    // Five 50s at once for a fee of 30; a sixth reaches the acceptor as the close's "off" goes out.
    bool late = false;
    site.coin50->onAccepting([&](bool on) {
        if (on || late) return;
        late = true;
        site.line(2).send("CA1\r", 80);
    });
    ASSERT_EQ(site.coin50->insert(5), 5);
    site.advance(2000);
    site.settle();
    site.advance(30000);
    site.settle();
    ASSERT_TRUE(late);
    const auto home = s->home();
    EXPECT_NE(
        std::count_if(site.st.platform.console().begin() + said, site.st.platform.console().end(),
                      [](const std::string& l) {
                          return l.find(
                                     "the error log cannot be written (No space left on "
                                     "device)") != std::string::npos;
                      }),
        0)
        << "the error log was written on a full disk";

    EXPECT_EQ(
        std::count_if(site.st.platform.console().begin() + said, site.st.platform.console().end(),
                      [](const std::string& l) {
                          return l.find("the error log is written again") != std::string::npos;
                      }),
        0)
        << "the disk was full all along";
    fs::path folder = home;
    if (killed) {
        // Killed, the disk still full; started again once it is freed.
        folder = outside.path() / "image";
        CopyDiskImage(home, folder);
        RestartOnImage(site.st, folder);
        s = &site.station();
        site.advance(40000);
    } else {
        disk.free();
        site.advance(2000);
    }
    const auto now = site.st.loop().now();
    const std::string log = ReadBig5(ErrorLogPath(folder, now));
    SCOPED_TRACE(log);
    auto wholeLines = [&](const std::string& text) {
        int n = 0;
        for (const auto& line :
             ReadBig5Lines(ErrorLogPath(folder, now)).value_or(std::vector<std::string>{}))
            n += line.size() > 8 && line.substr(8) == text;
        return n;
    };
    // 300 taken: 30 the fee, 90 paid by the hoppers, 50 paid back, 130 written down.
    EXPECT_EQ(site.coinLogTotal(), 300);
    int paid = 0;
    for (const auto& m : site.sent("AddCoinLog?")) {
        const auto f = Fields(m);
        if (f.size() > 3 && f[2] == "D1") paid += std::stoi(f[1]) + std::stoi(f[3]);
    }
    EXPECT_EQ(paid, 140);
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 140);
    EXPECT_EQ(wholeLines("-9,Timer9_Timer hoppers change not paid: D1 asked 220 paid 90 short 130"),
              1);
    EXPECT_EQ(wholeLines("-7,MSComm5_OnComm coin after acceptance off, not credited: D1 50元 "
                         "(after acceptance off; paid back)"),
              1);
    EXPECT_EQ(site.sent("PayInfo?D1?").size() + site.sent("PayInfo2?D1?").size(), 1u);
    EXPECT_EQ(ReadBig5(folder / "PayOpen"), "") << "a payment left open";
    if (!killed) {
        // The coin lines the payment log could not take came once the disk took them.
        int logged = 0;
        for (const auto& line : SplitLines(ReadBig5(PaymentLogPath(folder, "", now)))) {
            const size_t at = line.find("  D1\t");
            if (at != std::string::npos) logged += std::stoi(line.substr(at + 5));
        }
        EXPECT_EQ(logged, 300);
        EXPECT_EQ(std::count_if(
                      site.st.platform.console().begin() + said, site.st.platform.console().end(),
                      [](const std::string& l) {
                          return l.find("the error log is written again") != std::string::npos;
                      }),
                  1);
    }
}

TEST(FullDisk, AWriteDownTheFullDiskRefusedIsWrittenOnceItTakesIt) {
    OverpaidBurst(false);
}

TEST(FullDisk, AWriteDownTheFullDiskRefusedSurvivesAKillAndIsWrittenAtTheRestart) {
    OverpaidBurst(true);
}

// The reserve is made once the disk has room again, before the payment needs it: a kill on the
// full disk loses no write-down.
TEST(FullDisk, AReserveMadeOnceTheDiskHadRoomKeepsAWriteDownThroughAKill) {
    OverpaidBurst(true, true);
}

// A second name of a file of the site, planted as the reserve while the start waits for room, is
// never written: the reserve is refused as a link is, said once, and the file keeps its bytes.
TEST(FullDisk, AReservePlantedAsASecondNameWhileTheStartWaitsForRoomIsNeverWritten) {
    SmallDisk disk;
    if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
    CashSiteOptions options;
    options.beforeStart = [&](const fs::path&) { disk.fillLeaving(24 * 1024); };
    CashSite site(options);
    ASSERT_EQ(ConsoleSays(site.st, "cannot be used (No space left on device)"), 1);
    StartHeartbeat(site.station());
    site.advance(5000);
    const fs::path siteFile = disk.at() / "site.db";
    WriteFileBytes(siteFile, "the site's own file");
    fs::create_hard_link(siteFile, site.station().home() / "ErrReserve");
    disk.free();
    site.advance(16000);
    EXPECT_TRUE(ReadFileBytes(siteFile) == "the site's own file") << "the site's file was written";
    EXPECT_EQ(ConsoleSays(site.st, "cannot be used (a hard link)"), 1) << "said once";
    EXPECT_EQ(ConsoleSays(site.st, "is in use now"), 0);
}

}  // namespace
}  // namespace ps::test
