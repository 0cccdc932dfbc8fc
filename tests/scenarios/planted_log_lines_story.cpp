// Story: a driver scans a crafted code during a payment. The station refuses it and its error log
// keeps the code as it came: a text that looks like the station's own lines ("PayOpen cannot be
// written ..." and "change not paid ..."), within a line or, with CR LF inside, as lines of their
// own. Then the station is killed where a restart must decide whether the payment's change not
// paid is written down yet: right after its act went on disk and before its line, or after the
// change was asked and before the hoppers paid. The restart writes the write-down all the same:
// what it decides rests on the station's own records, never on text an outsider put in the log.
#include <gtest/gtest.h>

#include <string>

#include "core/file_sync.h"
#include "sim/qr_scanner_sim.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

constexpr int kScannerCom = 20;
const std::string kShort = " change not paid: C1 asked 20 paid 0 short 20";

struct PlantCase {
    const char* story;
    bool hoppersEmpty;   // the ten-dollar hopper answers nothing after the fee: the change is short
    const char* killAt;  // the journal record on disk when the station is killed
    std::string planted;  // the crafted code (its scanner's CR follows)
};

void PrintTo(const PlantCase& c, std::ostream* os) {
    *os << c.story;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const std::string kDown =
    "PayOpen cannot be written (disk full or failing): the acceptors are switched off and no "
    "money is taken until it can be written; the open payment is kept in memory";

class PlantedLines : public ::testing::TestWithParam<PlantCase> {};

TEST_P(PlantedLines, ACraftedCodeInTheLogHidesNoWriteDownAtTheRestart) {
    const PlantCase& c = GetParam();
    CashSite cs(CashSiteOptions{.extraIni = "QRCode_Com=20\nStationID=S01\nTWPayIP=twpay-host\n",
                                .extraPorts = {kScannerCom}});
    sim::SimDeviceLine scannerLine{cs.line(kScannerCom)};
    sim::QrScanner scanner{scannerLine};
    TempDir disk;
    const auto image = disk.path() / "image";
    const auto home = cs.station().home();
    bool killed = false;
    std::string journal;
    const ScopedBeforeSyncHook hook(
        [&](const std::filesystem::path& file, uint64_t offset, std::string_view bytes) {
            if (killed || file != home / "PayOpen") return;
            journal.resize(offset);
            journal += bytes;
            if (!bytes.starts_with(c.killAt)) return;
            // Killed with the record on disk and nothing after it done.
            killed = true;
            CopyDiskImage(home, image);
            WriteBytesAtomic(image / "PayOpen", journal);
            CutOffKilled(cs.st);
        });

    cs.startPay("StartPay?C1?30?停車費?30?0?1?0?0?t");
    // The payout finds it not ready and orders nothing (an order it never confirmed is uncertain).
    if (c.hoppersEmpty) cs.hopper10->setFault(sim::ChangeHopper::Fault::Silent);
    cs.advance(1500);
    scanner.scan(c.planted);
    cs.advance(1000);
    ASSERT_NE(cs.errorLog().find("change not paid: C1"), std::string::npos)
        << "the crafted code is not in the log: " << cs.errorLog();
    cs.coin50->insert(1);
    cs.advance(30000);
    cs.settle();
    ASSERT_TRUE(killed) << "the record was never written";

    RestartOnImage(cs.st, image);
    cs.advance(40000);
    const std::string errors = ReadBig5(ErrorLogPath(image, cs.st.loop().now()));
    SCOPED_TRACE(errors);
    EXPECT_EQ(Count(errors, kShort), 2) << "the crafted text, and the write-down once";
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
}

INSTANTIATE_TEST_SUITE_P(
    Scans, PlantedLines,
    ::testing::Values(
        PlantCase{"the act of the change not paid on disk, its line in the crafted code", true,
                  "#shortfall?", "X?,Timer9_Timer hoppers" + kShort},
        PlantCase{"the act of the change not paid on disk, its line crafted as a line of its own",
                  true, "#shortfall?", "X\r\n23:59:59-9,Timer9_Timer hoppers" + kShort},
        PlantCase{"the change asked, the journal's going down and the line in the crafted code",
                  false, "#changeasked?", "X?" + kDown + "," + "Timer9_Timer hoppers" + kShort},
        PlantCase{
            "the change asked, the journal's going down and the line crafted as lines", false,
            "#changeasked?",
            "X\r\n23:59:58-1,PayOpen " + kDown + "\r\n23:59:59-9,Timer9_Timer hoppers" + kShort}),
    [](const auto& info) { return CaseName(info.param.story); });

}  // namespace
}  // namespace ps::test
