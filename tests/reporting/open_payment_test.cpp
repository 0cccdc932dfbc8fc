// The open payment's line in PayOpen: what a station writes it reads back whole, and a line that
// is not one of its own is refused rather than half read.
#include "reporting/open_payment.h"

#include <gtest/gtest.h>

#include "support/station_fixture.h"

namespace ps {
namespace {

OpenPayment Sample() {
    OpenPayment p;
    p.snap.payCode = "A123";
    p.snap.id = "A123";
    p.snap.mode = "月租制";
    p.snap.fee = 30;
    p.snap.paidAll = 50;
    p.snap.paidEarlier = 0;
    p.snap.discountMoney = 20;
    p.snap.stationId = "S07";
    p.means = PayMeans::Cash;
    p.report = OpenPayment::Report::Claiming;
    p.waitingName = "20260101120000000_A123.txt";
    p.changeOwed = 20;
    p.changeAsked = 20;
    p.changePaid = 10;
    p.shortRecorded = true;
    return p;
}

TEST(OpenPaymentLine, ReadsBackWhatItWrote) {
    const OpenPayment p = Sample();
    const std::string line = OpenPaymentLine(p);
    EXPECT_EQ(line,
              "PayOpen?A123?A123?0?月租制?30?50?0?0?20?S07?1?20260101120000000_A123.txt?20?20?10?1?"
              "0?0?0?0?0?0???1?1?OK");
    const auto back = ParseOpenPaymentLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(OpenPaymentLine(*back), line);
    EXPECT_FALSE(back->settled());
}

// A card or Taiwan Pay amount keeps what its report needs, so the report filed after a restart
// is the one the live send would have made; a line of the first form (no card part) still reads.
TEST(OpenPaymentLine, KeepsTheCardPartOfThePayment) {
    OpenPayment p = Sample();
    p.means = PayMeans::TWPay;
    p.snap.twPayMoney = 120;
    p.snap.touchCardMoney = 45;
    p.snap.ccMoney = 300;
    p.snap.ccRef = "R01";
    p.snap.emDeviceId = "EM9";
    p.snap.ipassFactor = 0.9f;
    p.snap.emFactor = 0.85f;
    p.pendingMessage = "AddPaperCoin?A123?100?繳費1?OK";
    const std::string line = OpenPaymentLine(p);
    EXPECT_NE(line.find("?AddPaperCoin\tA123\t100\t繳費1\tOK?"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("?45?120?300?R01?EM9?0.9?0.85?OK")) << line;
    const auto back = ParseOpenPaymentLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->means, PayMeans::TWPay);
    EXPECT_EQ(back->pendingMessage, p.pendingMessage);
    EXPECT_EQ(StoredReport(PayMeans::TWPay, back->snap), StoredReport(PayMeans::TWPay, p.snap));
    EXPECT_EQ(OpenPaymentLine(*back), line);

    const auto first =
        ParseOpenPaymentLine("PayOpen?A?A?0?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->snap.twPayMoney, 0);
    EXPECT_FALSE(ParseOpenPaymentLine(
        "PayOpen?A?A?0?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?45?x?0???1?1?OK"));
}

TEST(OpenPaymentLine, RefusesWhatIsNotItsOwn) {
    const std::string good = OpenPaymentLine(Sample());
    const std::string cases[] = {
        "",
        "PayInfo2?A123?50?0?0?0?0?OK",
        good.substr(0, good.size() - 3),                               // no "?OK"
        "PayOpen??A123?0?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK",  // no pay code
        "PayOpen?A?A?0?x?3O?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK",    // fee not a number
        "PayOpen?A?A?9?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK",    // no such means
        "PayOpen?A?A?0?x?30?50?0?2?20?S07?1?n?20?20?10?1?0?0?0?OK",    // flag neither 0 nor 1
        good + "?OK",
    };
    for (const auto& line : cases) EXPECT_FALSE(ParseOpenPaymentLine(line)) << line;
}

// A card or Taiwan Pay request out for the payment is on the line with every field, "?" and
// control bytes of its request kept readable; a line without one reads as before, and a request
// part that is not whole is refused.
TEST(OpenPaymentLine, KeepsTheCardRequestInFlight) {
    OpenPayment p = Sample();
    EXPECT_TRUE(OpenPaymentLine(p).ends_with("?1?1?OK")) << "no request: the line of before";
    p.inFlight =
        CardIntent{PayMeans::TWPay, "order", 120,
                   "TWQR123",       0,       "TW_Pay_Order?1?S07?A123?120?TWQR123?2?停車費?OK\x03"};
    const std::string line = OpenPaymentLine(p);
    EXPECT_TRUE(line.ends_with(
        "?4?order?120?TWQR123?0?TW_Pay_Order\t1\tS07\tA123\t120\tTWQR123\t2\t停車費\tOK?OK"))
        << line;
    const auto back = ParseOpenPaymentLine(line);
    ASSERT_TRUE(back && back->inFlight);
    EXPECT_EQ(back->inFlight->means, PayMeans::TWPay);
    EXPECT_EQ(back->inFlight->amount, 120);
    EXPECT_EQ(back->inFlight->card, "TWQR123");
    EXPECT_EQ(back->inFlight->request, "TW_Pay_Order?1?S07?A123?120?TWQR123?2?停車費?OK");
    EXPECT_EQ(OpenPaymentLine(*back), line);
    EXPECT_FALSE(back->settled()) << "a request in flight keeps the payment open";
    EXPECT_NE(CardIntentText(*back).find("Taiwan Pay order for payment A123 (pay code A123), "
                                         "amount 120, card TWQR123"),
              std::string::npos)
        << CardIntentText(*back);

    p.inFlight = CardIntent{PayMeans::IPass, "0207", 100, "A1B2C3D4", 500, "020701AB"};
    const std::string ipass = OpenPaymentLine(p);
    EXPECT_EQ(ParseOpenPaymentLine(ipass)->inFlight->balanceBefore, 500);
    const size_t amount = ipass.find("?100?A1B2C3D4?");
    ASSERT_NE(amount, std::string::npos);
    for (const std::string& bad : {std::string(ipass).replace(amount + 1, 3, "1x0"),
                                   std::string(ipass).replace(ipass.find("?2?0207?"), 3, "?0?")}) {
        EXPECT_FALSE(ParseOpenPaymentLine(bad)) << bad;
    }
}

TEST(OpenPaymentFile, IsReplacedWholeAndRemoved) {
    test::TempDir dir;
    OpenPaymentFile file(dir.path());
    EXPECT_FALSE(file.read());
    OpenPayment p = Sample();
    ASSERT_TRUE(file.write(p));
    p.changePaid = 20;
    ASSERT_TRUE(file.write(p));
    EXPECT_EQ(file.read(), OpenPaymentLine(p));
    EXPECT_EQ(test::ReadBig5(file.file()), OpenPaymentLine(p) + "\r\n");
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(file.read());
}

}  // namespace
}  // namespace ps
