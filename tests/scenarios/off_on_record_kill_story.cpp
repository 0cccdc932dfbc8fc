// Story: a part-paid payment's countdown runs out and its acceptors go off; the single-byte note
// validator's off takes its 0.2 s, and the payment's report waits behind it. The 10-dollar line
// sends a report after that off and the station is killed there, before the report: the start
// takes the payment back. Its acceptors' off was on disk before it went out, so the start knows
// the report came after it and holds it as the live station does: a coin or two on their way are
// the payment's, a stuck line's "CA9" past them is written down, never credited whole and paid out
// in change.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/file_sync.h"
#include "core/text_file.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

struct OffKillCase {
    const char* name;
    // What the 10-dollar line sends after the off, and whether the station still reads it
    // (killed after its read) or reads it only at the start (sent while it is down).
    const char* afterOff;
    bool readBeforeKill;
    // The payment's coins the car park is told of in all (the driver paid 10 before the off),
    // and the coins written down as the faulty line's.
    int told;
    const char* writtenDown;
};

constexpr OffKillCase kOffKillCases[] = {
    {"a stuck line's report of nine coins read after the off", "CA9\r", true, 30, "7 coin(s) 70元"},
    {"a stuck line's report of nine coins sent while the station is down", "CA9\r", false, 30,
     "7 coin(s) 70元"},
    // An honest coin on its way as the off went out: the payment's, as the live station owes it.
    {"an honest late coin read after the off", "CA1\r", true, 20, nullptr},
};

void PrintTo(const OffKillCase& c, std::ostream* os) {
    *os << c.name;
}

class OffOnRecord : public ::testing::TestWithParam<OffKillCase> {};

TEST_P(OffOnRecord, ReportsAfterThePaymentsOffAreHeldAtAStartAsLive) {
    const OffKillCase& c = GetParam();
    // The countdown wakes the note validator at 27 s: its off at the end takes its 0.2 s.
    CashSite s({.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n", .extraPorts = {8}});
    auto& loop = s.st.loop();
    s.startPay("StartPay?A1?5?停車費?100?0?1?0?0?t");
    s.advance(500);
    ASSERT_EQ(s.coin10->insert(1), 1);
    s.advance(2000);
    ASSERT_EQ(s.coinLogTotal(), 10);

    TempDir disk;
    const auto image = disk.path() / "image";
    const auto home = s.station().home();
    bool offGone = false, readOnDisk = !c.readBeforeKill, killed = false;
    // The countdown's end has told the coin acceptors off and begins the note validator's: the
    // line sends as that off takes its time.
    s.line(8).onWrite([&](const std::string& bytes) {
        if (offGone || !s.cash().mCoinStop || bytes != "\x02") return;
        offGone = true;
        if (c.readBeforeKill) s.line(1).send(c.afterOff, 20);
    });
    // The records written so far, as the disk held them before the kill.
    std::string journal;
    {
        std::ifstream in(home / "PayOpen", std::ios::binary);
        journal.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        const ScopedBeforeSyncHook hook(
            [&](const std::filesystem::path& file, uint64_t offset, std::string_view bytes) {
                if (killed) return;
                const bool payOpen = file == home / "PayOpen";
                if (offGone && readOnDisk) {
                    // Killed before the next write (the read's handling, or the payment's
                    // report) reaches the disk.
                    killed = true;
                    CopyDiskImage(home, image);
                    if (payOpen) journal.resize(offset);
                    WriteBytesAtomic(image / "PayOpen", journal);
                    CutOffKilled(s.st);
                    return;
                }
                if (!payOpen) return;
                journal.resize(offset);
                journal += bytes;
                if (offGone && bytes.starts_with("#raw?") &&
                    bytes.find("PayRaw?MSComm1?") != std::string_view::npos)
                    readOnDisk = true;
            });
        s.advance(40000);
    }
    ASSERT_TRUE(killed) << s.errorLog();
    if (!c.readBeforeKill) s.line(1).send(c.afterOff);
    RestartOnImage(s.st, image);
    s.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, loop.now()));
    SCOPED_TRACE(errors);
    EXPECT_EQ(s.coinLogTotal(), c.told);
    const auto reports = s.sent("PayInfo");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(s.sent("AddCoinLog?").size() <= 1, true);
    if (c.writtenDown) {
        EXPECT_NE(errors.find(c.writtenDown), std::string::npos);
    } else {
        EXPECT_EQ(errors.find("past what an acceptor told off has on its way"), std::string::npos);
    }
    // No change beyond what the driver's own coins paid past the fee.
    for (const auto& m : s.sent("AddCoinLog?")) EXPECT_EQ(Fields(m).at(1), "0") << m;
}

INSTANTIATE_TEST_SUITE_P(Cases, OffOnRecord, ::testing::ValuesIn(kOffKillCases));

}  // namespace
}  // namespace ps::test
