// The reports that queued on a line while the station was down, starting or stalled: read in one
// go, many together and with no gap between them, each whole report is handled as any read of
// reports, as long as the line could have sent them in the time it had (one report in 50 ms). A
// line that sends more than that chattered: nothing of it is credited, the reports in it are
// written down as money, once, and it is a line error. Noise beside reports is a line error of
// its own; a report inside noise is written down as money that may have come.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // The live read comes in pieces of one report each, this far apart (0: in one read, after the
    // station was busy for a second).
    int livePieceMs = 0;
};

void PrintTo(const BacklogCase& c, std::ostream* os) {
    *os << c.what;
}

const std::string kCoin = "CA1\r";
const std::string kToken = "TK1\r";
const std::string kCounted = "CH1\r";
const std::string kNoise("\x00\xFF", 2);

// The money of a coin or token line's reads on record: credited (Lab_Pay) or written down in the
// error log with its worth, the refused reads' sums included.
int MoneyOnRecord(const std::string& credited, const std::string& errors) {
    int money = credited.empty() ? 0 : std::stoi(credited);
    const std::regex worth(
        R"(\d+ (?:coin|token)\(s\) (\d+)元|coin with no payment open, not credited: (\d+)元)");
    for (std::sregex_iterator it(errors.begin(), errors.end(), worth), end; it != end; ++it)
        money += std::stoi((*it)[(*it)[1].matched ? 1 : 2]);
    return money;
}

int Reports(const std::string& bytes, std::string_view report) {
    int n = 0;
    for (size_t at = 0; (at = bytes.find(report, at)) != std::string::npos; ++at) ++n;
    return n;
}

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
    if (c.livePieceMs > 0) {
        for (size_t at = 0; at < c.live.size(); at += kCoin.size())
            site.line(c.com).send(c.live.substr(at, kCoin.size()),
                                  c.livePieceMs * (at / kCoin.size()));
        site.advance(1000);
    } else if (!c.live.empty()) {
        // In one read: it waited in the line while the station was busy for a second.
        site.line(c.com).sendAfterBusy(c.live, 1000, 1000);
        site.advance(2000);
    }
    const std::string errors = site.errorLog();
    EXPECT_EQ(site.label(c.label).caption(), c.shows) << errors;
    int times = 0;
    for (size_t at = 0;
         *c.writtenDown && (at = errors.find(c.writtenDown, at)) != std::string::npos; ++at)
        ++times;
    EXPECT_EQ(times, c.times) << errors;
    EXPECT_EQ(errors.find("line error") != std::string::npos, c.lineError) << errors;
    // All the money the line reported is on record once: the refused reads past the first are
    // summed a minute at a time. The 50-dollar coin line and the token line (10 a token here).
    if (c.com != 2 && c.com != 13) return;
    const std::string credited = c.com == 2 ? site.label("Lab_Pay").caption() : "";
    site.advance(61000);
    const std::string minute = site.errorLog();
    const std::string all = c.handedOver + c.queued + c.live;
    EXPECT_EQ(MoneyOnRecord(credited, minute),
              c.com == 2 ? 50 * Reports(all, "CA1") : 10 * Reports(all, "TK1"))
        << minute;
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
        // They came after the acceptor was told off: two are what its path may hold, the rest
        // a faulty line's, written down as money all the same.
        BacklogCase{"twenty coins queued for no payment are late money, written down", 2,
                    Times(20, kCoin), "", "", false, "Lab_Pay", "",
                    "coin with no payment open, not credited: 50元", 2, false},
        BacklogCase{"twenty coins queued for no payment, those past the off's bound refused", 2,
                    Times(20, kCoin), "", "", false, "Lab_Pay", "",
                    "past what an acceptor told off has on its way, not credited: 1 coin(s) 50元",
                    1, false},
        BacklogCase{
            "a live line that sends more than an acceptor can is written down as money, once", 2,
            "", "", Times(16, kCoin), true, "Lab_Pay", "0",
            "line sent more reports than a coin acceptor can, not credited: 16 coin(s) "
            "800元 in 16 report(s)",
            1, false, 4},
        BacklogCase{"twenty coins waiting for a live read, then quiet", 2, "", "", Times(20, kCoin),
                    true, "Lab_Pay", "1000", "more reports than", 0, false},
        // Tokens with no payment open are held to the late coins' bound: two written down one
        // by one, the rest a faulty line's, refused and summed (TokenAcceptorStory).
        BacklogCase{"twenty tokens at the first read after a start", 13, Times(20, kToken), "", "",
                    false, "Lab_Pay", "", "token after acceptance off, not counted:  1 token(s)", 2,
                    false},
        BacklogCase{"a live token line that sends more than an acceptor can", 13, "", "",
                    Times(16, kToken), false, "Lab_Pay", "",
                    "line sent more reports than a token acceptor can, not credited: 16 token(s) "
                    "160元 in 16 report(s)",
                    1, false, 4},
        BacklogCase{"twenty counted coins at the first read after a start", 10, Times(20, kCounted),
                    "", "", false, "Label60", "20", "", 0, false},
        BacklogCase{"a power-on noise byte in front of twenty queued coins", 2,
                    std::string(1, '\0') + Times(20, kCoin), "", "", true, "Lab_Pay", "950",
                    "coin report inside noise, not credited, it may be money: 1 coin(s) 50元", 1,
                    false},
        BacklogCase{"noise after twenty queued coins", 2, Times(20, kCoin) + kNoise, "", "", true,
                    "Lab_Pay", "1000", "", 0, true},
        BacklogCase{"noise between twenty queued coins", 2,
                    Times(10, kCoin) + "\x05\r" + Times(10, kCoin), "", "", true, "Lab_Pay", "1000",
                    "", 0, true},
        BacklogCase{"a coin after noise in the same piece, live", 2, "", "", kNoise + kCoin, true,
                    "Lab_Pay", "0",
                    "coin report inside noise, not credited, it may be money: 1 coin(s) 50元", 1,
                    false},
        // Printable noise glued in front of a report hides its count where the count is read:
        // the report at its end is still money that may have come; text with no count at its
        // end is no money and no line error.
        BacklogCase{"a coin after printable noise in the same piece, live", 2, "", "",
                    "#=~" + kCoin, true, "Lab_Pay", "0",
                    "coin report inside noise, not credited, it may be money: 1 coin(s) 50元", 1,
                    false},
        BacklogCase{"a coin after printable noise at idle", 1, "", "", "$%&*+-=@^~?ZQ!#" + kCoin,
                    false, "Lab_Pay", "",
                    "coin report inside noise, not credited, it may be money: 1 coin(s) 10元", 1,
                    false},
        BacklogCase{"text with no count", 2, "", "", "#=~ZQ\r", true, "Lab_Pay", "0",
                    "not a coin report", 0, false},
        // A line with no quiet gap is read 64 bytes at a time: a report inside its noise cut by
        // that length is still one, and with a line that sends more than an acceptor can, a
        // report inside the noise is written down beside the read's whole reports.
        BacklogCase{"a coin inside noise cut at the end of a long read", 2, "", "",
                    std::string(62, '\xFF') + kCoin + std::string(62, '\xFF'), true, "Lab_Pay", "0",
                    "coin report inside noise, not credited, it may be money: 1 coin(s) 50元", 1,
                    true, 1},
        BacklogCase{"a coin inside noise in a read of more than an acceptor can send", 2, "", "",
                    Times(15, kCoin) + "\xFF"
                                       "CA1\xFF\r",
                    true, "Lab_Pay", "0",
                    "coin report inside noise, not credited, it may be money: 1 coin(s) 50元", 1,
                    true, 4},
        // Three noisy reads make the line faulty; a coin too soon after them is written down
        // with its worth, as money that may have come.
        BacklogCase{"a coin hard on the heels of a faulty line's noise", 2, "", "",
                    Times(3, std::string("\x00\xFF\x00\r", 4)) + kCoin, true, "Lab_Pay", "0",
                    "coin report among line errors, nothing credited: 1 coin(s) 50元: 434131", 1,
                    true, 200}),
    [](const auto& info) { return CaseName(info.param.what); });

// A payment of 1000 (countdown 40 s) on a hopper site. The system stops the station for a
// while (a long disk sync, a starved machine) as a driver drops coins on the 50-dollar acceptor,
// 0.3 s apart: each coin is its own whole report, and the station reads them all at once when it
// goes on. They are money: a coin acceptor could send them in that time. A stuck line that sends
// a report every 20 ms through the stall could not; nor could a line that keeps sending after it.
struct StallCase {
    const char* what;
    int stalledCoins;                                // dropped while the station is stopped
    std::vector<std::pair<std::string, int>> after;  // then: bytes, ms after the piece before
    const char* paid;                                // Lab_Pay
    int told;                                        // dollars told to the car park
    const char* writtenDown;                         // in the error log, once; or nothing
    // Sent right after each coin dropped in the stall.
    std::string noise = {};
    // Sent every 20 ms through a stall of 3 s, in place of coins.
    std::string stuck = {};
    bool lineError = false;    // a line error in the error log
    int quietBeforeMs = 1000;  // how long the line was quiet between the start and the stall
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.what;
}

std::vector<std::pair<std::string, int>> Pieces(int n, const std::string& report, int apartMs) {
    return std::vector<std::pair<std::string, int>>(static_cast<size_t>(n), {report, apartMs});
}

class CoinsAfterAStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(CoinsAfterAStall, WholeReportsThenQuietAreMoney) {
    const StallCase& c = GetParam();
    CashSiteOptions o;
    o.coinTime = 40;
    CashSite site(o);
    site.startPay("StartPay?S1?1000?停車費?1000?0?1?0?0?t");
    site.advance(c.quietBeforeMs);
    ASSERT_TRUE(site.coin50->accepting());
    site.line(2).stallReader(true);
    int taken = 0;
    for (int i = 0; i < c.stalledCoins; ++i) {
        taken += site.coin50->insert(1) * 50;
        // After the coin's report, which the acceptor sends once it has checked the coin.
        if (!c.noise.empty()) site.line(2).send(c.noise, 150);
        site.advance(300);
    }
    for (int t = 0; !c.stuck.empty() && t < 3000; t += 20) site.line(2).send(c.stuck, t);
    if (!c.stuck.empty()) site.advance(3000);
    site.advance(300);
    site.line(2).stallReader(false);
    int at = 0;
    for (const auto& [bytes, apart] : c.after) site.line(2).send(bytes, at += apart);
    site.advance(at + 1000);
    EXPECT_EQ(taken, c.stalledCoins * 50);
    const std::string errors = site.errorLog();
    EXPECT_EQ(site.label("Lab_Pay").caption(), c.paid) << errors;
    // Told to the car park, or kept in the error log when the same message went within its second.
    int kept = 0;
    const std::regex notSent("not sent[^:\r\n]*: AddInsertCoinLog\\d?\\?S1\\?(\\d+)\\?");
    for (std::sregex_iterator it(errors.begin(), errors.end(), notSent), end; it != end; ++it)
        kept += std::stoi((*it)[1]);
    EXPECT_EQ(site.coinLogTotal() + kept, c.told) << errors;
    size_t times = 0;
    for (size_t at = 0; *c.writtenDown && (at = errors.find(c.writtenDown, at)) != errors.npos;
         ++at)
        ++times;
    EXPECT_EQ(times, *c.writtenDown ? 1u : 0u) << errors;
    EXPECT_EQ(errors.find("more reports than") != errors.npos,
              std::string_view(c.writtenDown).find("more reports than") != std::string_view::npos)
        << errors;
    // The refused bytes are written down once: never again as a line error.
    EXPECT_EQ(errors.find("line error") != errors.npos, c.lineError) << errors;
    if (c.told == 1000) {
        EXPECT_EQ(site.sent("PayInfo").size(), 1u) << "the paid payment reported";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CoinsAfterAStall,
    ::testing::Values(
        StallCase{"sixteen coins read at once after a stall", 16, {}, "800", 800, ""},
        StallCase{"twenty coins read at once after a stall pay the fee", 20, {}, "1000", 1000, ""},
        StallCase{"a coin just after the stalled read", 16, {{kCoin, 10}}, "850", 850, ""},
        StallCase{"a line that keeps sending after the stalled read", 16, Pieces(16, kCoin, 4),
                  "800", 800,
                  "line sent more reports than a coin acceptor can, not credited: 16 coin(s) "
                  "800元 in 16 report(s): \"CA1\\rCA1\\r"},
        StallCase{"a live line that keeps sending", 0, Pieces(16, kCoin, 4), "0", 0,
                  "line sent more reports than a coin acceptor can, not credited: 16 coin(s) "
                  "800元 in 16 report(s): \"CA1\\rCA1\\r"},
        StallCase{"a stuck line through a stall",
                  0,
                  {},
                  "0",
                  0,
                  "line sent more reports than a coin acceptor can, not credited: 150 coin(s) "
                  "7500元 in 150 report(s)",
                  "",
                  kCoin},
        StallCase{"noise after each coin through a stall",
                  6,
                  {},
                  "300",
                  300,
                  "",
                  kNoise + "\r",
                  "",
                  true},
        StallCase{"noise in front of each next coin through a stall",
                  6,
                  {},
                  "50",
                  50,
                  "coin report inside noise, not credited, it may be money: 5 coin(s) 250元",
                  kNoise,
                  "",
                  true},
        StallCase{"a report cut across reads more than a second apart",
                  0,
                  {{"CA", 0}, {"1\r", 1500}},
                  "0",
                  0,
                  "report cut across reads more than 1 s apart, not credited, it may be a "
                  "coin: 1 coin(s) 50元: \"CA\" then \"1\\r\""}),
    [](const auto& info) { return CaseName(info.param.what); });

// Long after the start and the line's last bytes: it is judged from the station's last look at
// it before the stall, not from its last bytes.
INSTANTIATE_TEST_SUITE_P(LongAfterTheStart, CoinsAfterAStall,
                         ::testing::Values(StallCase{"a stuck line through a stall 30 s after the "
                                                     "start",
                                                     0,
                                                     {},
                                                     "0",
                                                     0,
                                                     "line sent more reports than a coin acceptor "
                                                     "can, not credited: 150 coin(s)",
                                                     "",
                                                     kCoin,
                                                     false,
                                                     30000}),
                         [](const auto& info) { return CaseName(info.param.what); });

// Two coins the acceptor reported a gap apart, the first held back in a USB adapter past the
// port's look at the line: the look does not make the pair more than the acceptor can send.
TEST(CoinsThroughAnAdapter, TwoCoinsAGapApartTheFirstHeldBackAreBothCredited) {
    CashSite site;
    site.startPay("StartPay?S1?1000?停車費?1000?0?1?0?0?t");
    site.advance(1000);
    ASSERT_TRUE(site.coin50->accepting());
    // To the port's look.
    const auto look = site.station().cash().MSComm5().foundEmptyAtMs();
    ASSERT_TRUE(look);
    const int64_t now = site.station().loop().monotonicMs();
    site.advance((*look + kSerialLookMs - now) % kSerialLookMs);
    ASSERT_EQ(site.station().cash().MSComm5().foundEmptyAtMs(),
              site.station().loop().monotonicMs());
    // Sent 10 ms before the look, handed on 5 ms after it; the next a gap after it was sent.
    site.line(2).send(kCoin, 5);
    site.line(2).send(kCoin, 40);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "100") << site.errorLog();
    EXPECT_EQ(site.errorLog().find("more reports than"), std::string::npos) << site.errorLog();
}

}  // namespace
}  // namespace ps::test
