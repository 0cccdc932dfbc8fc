// The reports that queued on a line while the station was down or starting: read at the start in
// one go, many together and with no gap between them, they are a backlog, each whole report
// handled as any read of reports. A live read that never went quiet is still refused, and the
// reports in it are written down as money.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "reporting/open_payment.h"
#include "support/case_name.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

std::string Times(int n, const std::string& report) {
    std::string out;
    for (int i = 0; i < n; ++i) out += report;
    return out;
}

struct BacklogCase {
    const char* what;
    int com;                 // the line
    std::string queued;      // on the line when the start opens it
    std::string handedOver;  // read by a start that was stopped, in the payment's journal
    std::string live;        // one read once the station is ready
    bool paymentOpen;        // a payment left taking money (fee 2000) is taken back
    const char* label;       // the caption that shows what was credited or counted
    const char* shows;
    const char* writtenDown;  // in the error log, or nothing
    int times;                // how many times
    bool lineError;
};

void PrintTo(const BacklogCase& c, std::ostream* os) {
    *os << c.what;
}

const std::string kCoin = "CA1\r";
const std::string kToken = "TK1\r";
const std::string kCounted = "CH1\r";

class CoinBacklog : public ::testing::TestWithParam<BacklogCase> {};

TEST_P(CoinBacklog, WholeReportsAreMoneyNeverNoise) {
    const BacklogCase& c = GetParam();
    CashSiteOptions o;
    o.hopper5Fitted = false;
    o.countingHoppers = c.com == 10;
    o.extraIni = "CoinCom4=13\nTokenMode=1\nTokenMoney=10\nTokenMaxMoney=5000\n";
    o.extraPorts = {13};
    o.queued = {{c.com, c.queued}};
    o.beforeStart = [&](const fs::path& home) {
        if (!c.paymentOpen) return;
        OpenPayment left;
        left.snap.payCode = left.snap.id = "P1";
        left.snap.mode = "停車費";
        left.snap.fee = 2000;
        left.snap.owes = true;
        OpenPaymentFile file(home);
        file.write(left);
        if (!c.handedOver.empty()) file.writeRaw("MSComm5", c.handedOver);
    };
    CashSite site(o);
    site.advance(1000);
    if (!c.live.empty()) {
        site.line(c.com).send(c.live);
        site.advance(1000);
    }
    const std::string errors = site.errorLog();
    EXPECT_EQ(site.label(c.label).caption(), c.shows) << errors;
    int times = 0;
    for (size_t at = 0;
         *c.writtenDown && (at = errors.find(c.writtenDown, at)) != std::string::npos; ++at)
        ++times;
    EXPECT_EQ(times, c.times) << errors;
    EXPECT_EQ(errors.find("line error") != std::string::npos, c.lineError) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, CoinBacklog,
    ::testing::Values(
        BacklogCase{"twenty coins at the first read after a start", 2, Times(20, kCoin), "", "",
                    true, "Lab_Pay", "1000", "", 0, false},
        BacklogCase{"seventeen coins queued without their last line end", 2,
                    Times(16, kCoin) + "CA1", "", "", true, "Lab_Pay", "850", "", 0, false},
        BacklogCase{"eight coins a stopped start read, joined to twelve queued since", 2,
                    Times(12, kCoin), Times(8, kCoin), "", true, "Lab_Pay", "1000", "", 0, false},
        BacklogCase{"a report cut between the stopped start and the queue", 2,
                    "1\r" + Times(15, kCoin), Times(8, kCoin) + "CA", "", true, "Lab_Pay", "1200",
                    "", 0, false},
        BacklogCase{"twenty coins queued for no payment are late money, written down", 2,
                    Times(20, kCoin), "", "", false, "Lab_Pay", "",
                    "coin with no payment open, not credited: 50元", 20, false},
        BacklogCase{"a live read that never went quiet is written down as money", 2, "", "",
                    Times(20, kCoin), true, "Lab_Pay", "0",
                    "line never went quiet, not credited: 20 coin(s) 1000元 in 20 report(s)", 1,
                    true},
        BacklogCase{"twenty tokens at the first read after a start", 13, Times(20, kToken), "", "",
                    false, "Lab_Pay", "", "token after acceptance off, not counted:  1 token(s)",
                    20, false},
        BacklogCase{"a live token read that never went quiet", 13, "", "", Times(20, kToken), false,
                    "Lab_Pay", "",
                    "line never went quiet, not credited: 20 token(s) 200元 in 20 report(s)", 1,
                    true},
        BacklogCase{"twenty counted coins at the first read after a start", 10, Times(20, kCounted),
                    "", "", false, "Label60", "20", "", 0, false}),
    [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
}  // namespace ps::test
