// The PayInfo family as text: every live and stored form of every means of payment, built from
// the payment as it stood when its report claimed it.
#include "reporting/pay_info_messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace ps {
namespace {

// Appended unchanged after the card amount in every credit-card form, live and stored, including
// the plain fee-mode form. The cases build those expectations by concatenation, so a change here
// moves all of them together.
const std::string kRef = "4311950000001234";  // sixteen characters of the terminal's approval

// Card-side snapshot: the touch-card, Taiwan Pay and credit-card amounts are each 150, and id
// equals payCode. Fee and the paid totals are left unset, and the expectations built on it show 0
// in the cash field. A case that needs to tell id from payCode must override one of them.
PaymentSnapshot Paid150(std::string mode) {
    PaymentSnapshot s;
    s.id = "A1234567";
    s.payCode = "A1234567";
    s.mode = std::move(mode);
    s.touchCardMoney = 150;
    s.twPayMoney = 150;
    s.ccMoney = 150;
    s.ccRef = kRef;
    // Appears only in EasyCard forms, as the extra field after the card amount.
    s.emDeviceId = "54321";
    return s;
}

// Cash-side snapshot. paidEarlier matters only in some modes: with 300 paid in all and 100
// earlier, the special and car-wash live forms show 200, while their stored forms show 300.
PaymentSnapshot CashA123(std::string mode, int fee, int paidAll, int paidEarlier) {
    PaymentSnapshot s;
    s.payCode = "A123";
    s.mode = std::move(mode);
    s.fee = fee;
    s.paidAll = paidAll;
    s.paidEarlier = paidEarlier;
    // Shows up only in the live cash form of the monthly-rent group ("?S07" before "OK"). It is
    // absent from the stored form and from every discount form.
    s.stationId = "S07";
    return s;
}

// One expected pair per means and snapshot. stored is nullopt where StoredReport is expected to
// give no stored form at all. In the discount cases that happens exactly where paidAll is 0.
struct FormCase {
    const char* name;
    PayMeans means;
    PaymentSnapshot snap;
    std::string live;
    std::optional<std::string> stored;
};

// Several blocks mutate one snapshot between push_backs. Each FormCase copies s as it stands at
// that moment, so a later case inherits every earlier change in its block, and reordering lines
// changes what is tested.
std::vector<FormCase> Cases() {
    std::vector<FormCase> c;
    // Cash: the paid amount is limited by the fee live, not in the stored form of group 0.
    c.push_back({"cash overpaid", PayMeans::Cash, CashA123("一般車", 80, 100, 0),
                 "PayInfo?A123?80?0?0?1?0?OK", "PayInfo2?A123?100?0?0?0?0?OK"});
    c.push_back({"cash paid in full", PayMeans::Cash, CashA123("一般車", 100, 100, 0),
                 "PayInfo?A123?100?0?0?1?0?OK", "PayInfo2?A123?100?0?0?0?0?OK"});
    c.push_back({"cash monthly rent carries the station id live only", PayMeans::Cash,
                 CashA123("月租制", 100, 100, 0), "PayInfo?A123?100?0?4?1?0?S07?OK",
                 "PayInfo2?A123?100?0?4?0?0?OK"});
    c.push_back({"cash special mode stores the money paid in all", PayMeans::Cash,
                 CashA123("特殊制", 300, 300, 100), "PayInfo?A123?200?0?1?1?0?OK",
                 "PayInfo2?A123?300?0?1?0?0?OK"});
    c.push_back({"cash car wash", PayMeans::Cash, CashA123("洗車業務", 300, 300, 100),
                 "PayInfo?A123?200?0?2?1?0?OK", "PayInfo2?A123?300?0?2?0?0?OK"});
    // Unlike group 0, the fee-mode stored form is held to the fee too: 80 stored, although 100 was
    // paid.
    c.push_back({"cash fee mode stores the paid amount", PayMeans::Cash,
                 CashA123("費用制", 80, 100, 0), "PayInfo?A123?80?0?3?1?0?OK",
                 "PayInfo2?A123?80?0?3?0?0?OK"});
    // An empty mode falls into group 0, the same group as the ordinary mode. Both forms match the
    // overpaid case exactly.
    c.push_back({"cash empty mode reports as the parking fee", PayMeans::Cash,
                 CashA123("", 80, 100, 0), "PayInfo?A123?80?0?0?1?0?OK",
                 "PayInfo2?A123?100?0?0?0?0?OK"});
    {
        auto s = CashA123("一般車", 300, 50, 0);
        // Owing sets the second field to 1. With 50 paid against a fee of 300, both forms carry
        // 50, and discount money 20 appears in both.
        s.owes = true;
        s.discountMoney = 20;
        c.push_back({"cash owing with discount money", PayMeans::Cash, s,
                     "PayInfo?A123?50?1?0?1?20?OK", "PayInfo2?A123?50?1?0?0?20?OK"});
    }
    // Discount: "PayInfo3?" in the ordinary groups, a plain "PayInfo?" in the fee and rent modes.
    {
        auto s = CashA123("一般車", 0, 0, 0);
        // Comma operators chain the assignments into one statement, evaluated left to right. The
        // PayInfo3 layout adds a quantity, kind, code and money after the live flag.
        s.discountQty = 1, s.discountKind = "ABCDEFGH", s.discountCode = "10001",
        s.discountMoney = 60;
        c.push_back({"discount service key", PayMeans::Discount, s,
                     "PayInfo3?A123?0?0?0?1?1?ABCDEFGH?10001?60?OK", std::nullopt});
        // Same discount data with an empty mode. The expected text equals the ordinary-mode case.
        s.mode = "";
        c.push_back({"discount empty mode", PayMeans::Discount, s,
                     "PayInfo3?A123?0?0?0?1?1?ABCDEFGH?10001?60?OK", std::nullopt});
    }
    {
        // discountMoney is left unset here, so the last PayInfo3 field is 0. The 100 fee is owed
        // and nothing is paid, so the amount is 0 and the owes flag is 1.
        auto s = CashA123("一般車", 100, 0, 0);
        s.owes = true;
        s.discountQty = 2, s.discountKind = "代幣", s.discountCode = "0";
        c.push_back({"discount tokens in hours", PayMeans::Discount, s,
                     "PayInfo3?A123?0?1?0?1?2?代幣?0?0?OK", std::nullopt});
        // In fee mode the discount collapses to the plain PayInfo layout with group 3. Quantity,
        // kind and code are dropped, and discount money reads 0.
        s.mode = "費用制";
        c.push_back({"discount fee mode", PayMeans::Discount, s, "PayInfo?A123?0?1?3?1?0?OK",
                     std::nullopt});
        // stationId is still S07 from CashA123, yet this live form omits it, unlike the cash
        // monthly-rent case.
        s.mode = "月租制";
        c.push_back({"discount monthly rent has no station id", PayMeans::Discount, s,
                     "PayInfo?A123?0?1?4?1?0?OK", std::nullopt});
    }
    {
        // Here the live amount is 150, all that was paid. The cash special case instead showed
        // paidAll minus paidEarlier. A stored PayInfo2 is expected because paidAll is above zero.
        auto s = CashA123("特殊制", 300, 150, 100);
        s.owes = true;
        s.discountQty = 1, s.discountKind = "K", s.discountCode = "9";
        c.push_back({"discount special mode carries the money paid in all", PayMeans::Discount, s,
                     "PayInfo3?A123?150?1?1?1?1?K?9?0?OK", "PayInfo2?A123?150?1?1?0?0?OK"});
    }
    {
        // Cash taken before the discount closed the payment is stored as the cash report.
        auto s = CashA123("一般車", 100, 50, 0);
        s.owes = true;
        s.discountQty = 2, s.discountKind = "代幣", s.discountCode = "0";
        c.push_back({"discount after cash stores the cash report", PayMeans::Discount, s,
                     "PayInfo3?A123?50?1?0?1?2?代幣?0?0?OK", "PayInfo2?A123?50?1?0?0?0?OK"});
        s.mode = "費用制";
        // Fee mode switches only the live layout. The stored cash report is unchanged apart from
        // group 3.
        c.push_back({"discount after cash in fee mode", PayMeans::Discount, s,
                     "PayInfo?A123?50?1?3?1?0?OK", "PayInfo2?A123?50?1?3?0?0?OK"});
    }
    // iPass.
    c.push_back({"ipass ordinary", PayMeans::IPass, Paid150("一般車"),
                 "PayInfoIPass?A1234567?0?0?0?1?0?一卡通1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?一卡通1?150?OK"});
    // Card layout: id, cash field, owes, group, live flag, discount, then the label with the
    // factor text ("1"), and the card amount.
    c.push_back({"ipass empty mode reports as the parking fee", PayMeans::IPass, Paid150(""),
                 "PayInfoIPass?A1234567?0?0?0?1?0?一卡通1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?一卡通1?150?OK"});
    c.push_back({"ipass special", PayMeans::IPass, Paid150("特殊制"),
                 "PayInfoIPass?A1234567?0?0?1?1?0?一卡通1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?1?0?0?一卡通1?150?OK"});
    c.push_back({"ipass car wash", PayMeans::IPass, Paid150("洗車業務"),
                 "PayInfoIPass?A1234567?0?0?2?1?0?一卡通1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?2?0?0?一卡通1?150?OK"});
    // Fee and monthly-rent modes turn the live iPass report into plain PayInfo with group 3 or 4.
    // The stored card form then drops the group to 0.
    c.push_back({"ipass fee mode", PayMeans::IPass, Paid150("費用制"),
                 "PayInfo?A1234567?150?0?3?1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?一卡通1?150?OK"});
    c.push_back({"ipass monthly rent", PayMeans::IPass, Paid150("月租制"),
                 "PayInfo?A1234567?150?0?4?1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?一卡通1?150?OK"});
    {
        auto s = Paid150("一般車");
        // The factor replaces the "1" after the label in both forms, written by FactorText as
        // "0.95".
        s.ipassFactor = 0.95f;
        c.push_back({"ipass discount factor", PayMeans::IPass, s,
                     "PayInfoIPass?A1234567?0?0?0?1?0?一卡通0.95?150?OK",
                     "PayInfoIPass2?A1234567?0?0?0?0?0?一卡通0.95?150?OK"});
    }
    // EasyCard: the device id as field 9; the stored form carries the money paid.
    {
        auto s = Paid150("一般車");
        // Paid 120 in all with 20 earlier. The live cash field stays 0. The stored field shows 100
        // (120 − 20) in group 0, and 120 in the special and car-wash groups.
        s.paidAll = 120, s.paidEarlier = 20, s.fee = 0;
        c.push_back({"easycard ordinary", PayMeans::EasyCard, s,
                     "PayInfoIPass?A1234567?0?0?0?1?0?悠遊卡1?150?54321?OK",
                     "PayInfoIPass2?A1234567?100?0?0?0?0?悠遊卡1?150?54321?OK"});
        // Unlike iPass and Taiwan Pay, monthly rent keeps the EasyCard card layout, with group 0.
        s.mode = "月租制";
        c.push_back({"easycard monthly rent", PayMeans::EasyCard, s,
                     "PayInfoIPass?A1234567?0?0?0?1?0?悠遊卡1?150?54321?OK",
                     "PayInfoIPass2?A1234567?100?0?0?0?0?悠遊卡1?150?54321?OK"});
        s.mode = "";
        c.push_back({"easycard empty mode", PayMeans::EasyCard, s,
                     "PayInfoIPass?A1234567?0?0?0?1?0?悠遊卡1?150?54321?OK",
                     "PayInfoIPass2?A1234567?100?0?0?0?0?悠遊卡1?150?54321?OK"});
        s.mode = "特殊制";
        c.push_back({"easycard special", PayMeans::EasyCard, s,
                     "PayInfoIPass?A1234567?0?0?1?1?0?悠遊卡1?150?54321?OK",
                     "PayInfoIPass2?A1234567?120?0?1?0?0?悠遊卡1?150?54321?OK"});
        s.mode = "洗車業務";
        c.push_back({"easycard car wash", PayMeans::EasyCard, s,
                     "PayInfoIPass?A1234567?0?0?2?1?0?悠遊卡1?150?54321?OK",
                     "PayInfoIPass2?A1234567?120?0?2?0?0?悠遊卡1?150?54321?OK"});
        s.mode = "費用制";
        // Fee 120 with 30 discount money: live PayInfo carries 100 and 30. The stored card form
        // keeps group 0 and the 30.
        s.fee = 120;
        s.discountMoney = 30;
        c.push_back({"easycard fee mode", PayMeans::EasyCard, s, "PayInfo?A1234567?100?0?3?1?30?OK",
                     "PayInfoIPass2?A1234567?100?0?0?0?30?悠遊卡1?150?54321?OK"});
    }
    // Taiwan Pay.
    c.push_back({"twpay ordinary", PayMeans::TWPay, Paid150("一般車"),
                 "PayInfoIPass?A1234567?0?0?0?1?0?TWPay1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?TWPay1?150?OK"});
    c.push_back({"twpay empty mode reports as the parking fee", PayMeans::TWPay, Paid150(""),
                 "PayInfoIPass?A1234567?0?0?0?1?0?TWPay1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?TWPay1?150?OK"});
    c.push_back({"twpay special", PayMeans::TWPay, Paid150("特殊制"),
                 "PayInfoIPass?A1234567?0?0?1?1?0?TWPay1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?1?0?0?TWPay1?150?OK"});
    c.push_back({"twpay car wash", PayMeans::TWPay, Paid150("洗車業務"),
                 "PayInfoIPass?A1234567?0?0?2?1?0?TWPay1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?2?0?0?TWPay1?150?OK"});
    c.push_back({"twpay fee mode", PayMeans::TWPay, Paid150("費用制"),
                 "PayInfo?A1234567?150?0?3?1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?TWPay1?150?OK"});
    c.push_back({"twpay monthly rent", PayMeans::TWPay, Paid150("月租制"),
                 "PayInfo?A1234567?150?0?4?1?150?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?TWPay1?150?OK"});
    {
        auto s = Paid150("一般車");
        s.ipassFactor = 0.95f;
        c.push_back({"twpay discount factor", PayMeans::TWPay, s,
                     "PayInfoIPass?A1234567?0?0?0?1?0?TWPay0.95?150?OK",
                     "PayInfoIPass2?A1234567?0?0?0?0?0?TWPay0.95?150?OK"});
    }
    // Credit card: "PayInfoCCC?" live, the card layout stored.
    c.push_back({"credit card ordinary", PayMeans::CreditCard, Paid150("一般車"),
                 "PayInfoCCC?A1234567?0?0?0?1?0?信用卡1?150?" + kRef + "?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?信用卡1?150?" + kRef + "?OK"});
    c.push_back({"credit card special", PayMeans::CreditCard, Paid150("特殊制"),
                 "PayInfoCCC?A1234567?0?0?1?1?0?信用卡1?150?" + kRef + "?OK",
                 "PayInfoIPass2?A1234567?0?0?1?0?0?信用卡1?150?" + kRef + "?OK"});
    c.push_back({"credit card car wash", PayMeans::CreditCard, Paid150("洗車業務"),
                 "PayInfoCCC?A1234567?0?0?2?1?0?信用卡1?150?" + kRef + "?OK",
                 "PayInfoIPass2?A1234567?0?0?2?0?0?信用卡1?150?" + kRef + "?OK"});
    c.push_back({"credit card fee mode", PayMeans::CreditCard, Paid150("費用制"),
                 "PayInfo?A1234567?150?0?3?1?150?" + kRef + "?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?信用卡1?150?" + kRef + "?OK"});
    // Credit card keeps its PayInfoCCC layout in monthly rent. Only fee mode switches to plain
    // PayInfo, and that form still ends with kRef.
    c.push_back({"credit card monthly rent", PayMeans::CreditCard, Paid150("月租制"),
                 "PayInfoCCC?A1234567?0?0?0?1?0?信用卡1?150?" + kRef + "?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?信用卡1?150?" + kRef + "?OK"});
    c.push_back({"credit card empty mode", PayMeans::CreditCard, Paid150(""),
                 "PayInfoCCC?A1234567?0?0?0?1?0?信用卡1?150?" + kRef + "?OK",
                 "PayInfoIPass2?A1234567?0?0?0?0?0?信用卡1?150?" + kRef + "?OK"});
    // Two means: 50 in coins, then the card for the 80 still due of a fee of 130. The cash
    // stands in the cash field, and with the card's amount in the paid amount of "PayInfo?".
    {
        auto s = Paid150("一般車");
        s.fee = 130;
        s.paidAll = 130;
        // The chained assignment sets all three card amounts to 80. The cash field then reads 50,
        // that is paidAll 130 minus the card's 80. EasyCard stores 130, paidAll minus paidEarlier,
        // instead.
        s.touchCardMoney = s.twPayMoney = s.ccMoney = 80;
        c.push_back({"ipass beside cash", PayMeans::IPass, s,
                     "PayInfoIPass?A1234567?50?0?0?1?0?一卡通1?80?OK",
                     "PayInfoIPass2?A1234567?50?0?0?0?0?一卡通1?80?OK"});
        c.push_back({"easycard beside cash", PayMeans::EasyCard, s,
                     "PayInfoIPass?A1234567?50?0?0?1?0?悠遊卡1?80?54321?OK",
                     "PayInfoIPass2?A1234567?130?0?0?0?0?悠遊卡1?80?54321?OK"});
        c.push_back({"twpay beside cash", PayMeans::TWPay, s,
                     "PayInfoIPass?A1234567?50?0?0?1?0?TWPay1?80?OK",
                     "PayInfoIPass2?A1234567?50?0?0?0?0?TWPay1?80?OK"});
        c.push_back({"credit card beside cash", PayMeans::CreditCard, s,
                     "PayInfoCCC?A1234567?50?0?0?1?0?信用卡1?80?" + kRef + "?OK",
                     "PayInfoIPass2?A1234567?50?0?0?0?0?信用卡1?80?" + kRef + "?OK"});
        // Cash beyond the fee (a coin while the card was charged) is change, not the car park's.
        s.paidAll = 180;
        // With paidAll 180, the live fee-mode amount is held to the fee of 130, and the discount
        // field shows the card's 80. The stored cash stays 50 (130 − 80), so the extra 50 is not
        // counted.
        s.mode = "費用制";
        c.push_back({"ipass beside cash fee mode", PayMeans::IPass, s,
                     "PayInfo?A1234567?130?0?3?1?80?OK",
                     "PayInfoIPass2?A1234567?50?0?0?0?0?一卡通1?80?OK"});
        c.push_back({"twpay beside cash monthly rent", PayMeans::TWPay,
                     [&] {
                         auto m = s;
                         m.mode = "月租制";
                         return m;
                     }(),
                     "PayInfo?A1234567?130?0?4?1?80?OK",
                     "PayInfoIPass2?A1234567?50?0?0?0?0?TWPay1?80?OK"});
        c.push_back({"credit card beside cash fee mode", PayMeans::CreditCard, s,
                     "PayInfo?A1234567?130?0?3?1?80?" + kRef + "?OK",
                     "PayInfoIPass2?A1234567?50?0?0?0?0?信用卡1?80?" + kRef + "?OK"});
    }
    return c;
}

TEST(PayInfoForms, EveryLiveAndStoredFormOfEveryMeans) {
    for (const auto& c : Cases()) {
        // Tags any failure in this iteration with the case name. Comparing the optional also
        // catches a stored form that appears where nullopt is expected.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveReport(c.means, c.snap), c.live);
        EXPECT_EQ(StoredReport(c.means, c.snap), c.stored);
    }
}

TEST(PayInfoForms, CardReportsUseTheIdWhileThePayInfoFormsUseThePayCode) {
    auto s = Paid150("費用制");
    // The live fee-mode form must carry payCode P9. The stored card form and the live Taiwan Pay
    // card form keep id A1234567.
    s.payCode = "P9";
    EXPECT_EQ(LiveReport(PayMeans::IPass, s), "PayInfo?P9?150?0?3?1?150?OK");
    EXPECT_EQ(StoredReport(PayMeans::IPass, s), "PayInfoIPass2?A1234567?0?0?0?0?0?一卡通1?150?OK");
    s.mode = "一般車";
    EXPECT_EQ(LiveReport(PayMeans::TWPay, s), "PayInfoIPass?A1234567?0?0?0?1?0?TWPay1?150?OK");
}

TEST(PayInfoForms, ModeGroupsByExactCaption) {
    const std::vector<std::pair<std::string, int>> rows = {
        {"特殊制", 1}, {"洗車業務", 2}, {"費用制", 3}, {"月租制", 4},
        {"", 0},       {"一般車", 0},   {"月租制 ", 0}};
    // Matching is by exact text: the trailing space in the last row drops monthly rent to group 0,
    // as does any unknown or empty caption.
    for (const auto& [caption, group] : rows) EXPECT_EQ(ModeGroup(caption), group) << caption;
}

TEST(PayInfoForms, AmountsAreThirtyTwoBitAndHeldToTheirRange) {
    // Empty or non-numeric text reads as 0, and out-of-range text is held to INT_MAX or INT_MIN
    // rather than wrapped.
    EXPECT_EQ(AmountOf(""), 0);
    EXPECT_EQ(AmountOf("abc"), 0);
    EXPECT_EQ(AmountOf("20"), 20);
    EXPECT_EQ(AmountOf("40000"), 40000);  // beyond a 16-bit amount
    EXPECT_EQ(AmountOf("-5"), -5);
    EXPECT_EQ(AmountOf("99999999999"), INT_MAX);
    EXPECT_EQ(AmountOf("-99999999999"), INT_MIN);

    // paidAll minus paidEarlier would exceed int here, and PaidAmount must still return INT_MAX.
    auto s = CashA123("一般車", INT_MAX, INT_MAX, INT_MIN);
    EXPECT_EQ(PaidAmount(s), INT_MAX);
    s = CashA123("一般車", 50000, 60000, 0);
    // Amounts above 32767 must survive both forms unchanged: 50000 live (held to the fee) and
    // 60000 stored.
    EXPECT_EQ(LiveReport(PayMeans::Cash, s), "PayInfo?A123?50000?0?0?1?0?OK");
    EXPECT_EQ(StoredReport(PayMeans::Cash, s), "PayInfo2?A123?60000?0?0?0?0?OK");
}

TEST(PayInfoForms, FactorsAreWrittenAsTheirShortestText) {
    // Shortest text, with no trailing zeros or decimal point. This is the text placed after each
    // card label.
    EXPECT_EQ(FactorText(1.0f), "1");
    EXPECT_EQ(FactorText(0.95f), "0.95");
    EXPECT_EQ(FactorText(0.9f), "0.9");
    EXPECT_EQ(FactorText(0.75f), "0.75");
}

TEST(PayInfoForms, OutsideTextLosesSeparatorsAndControlCharacters) {
    int removed = -1;
    // '?' is the field separator, so it goes, along with CR and LF. removed is overwritten on each
    // call: 3 here.
    EXPECT_EQ(CleanFieldText("A1?23\r\n", removed), "A123");
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(CleanFieldText("代幣-1_x", removed), "代幣-1_x");
    EXPECT_EQ(removed, 0);
    // The explicit length keeps the embedded NUL. Both NUL and DEL are dropped, giving a count of
    // 2.
    EXPECT_EQ(CleanFieldText(std::string("a\0b\x7f", 4), removed), "ab");
    EXPECT_EQ(removed, 2);
}

TEST(PayInfoForms, CashSlipByModeAndWhatIsOwed) {
    struct Row {
        std::string mode;
        bool owes;
        int paidAll;
        CashSlip slip;
    };
    const std::vector<Row> rows = {
        {"費用制", false, 80, CashSlip::CostRec},     {"費用制", true, 50, CashSlip::None},
        {"月租制", false, 0, CashSlip::MemberPayRec}, {"月租制", true, 50, CashSlip::MemberPayRec},
        {"月租制", true, 0, CashSlip::None},          {"特殊制", false, 80, CashSlip::None},
        {"一般車", false, 80, CashSlip::None},
    };
    for (const auto& r : rows) {
        auto s = CashA123(r.mode, 80, r.paidAll, 0);
        s.owes = r.owes;
        EXPECT_EQ(CashSlipFor(s), r.slip) << r.mode << " owes " << r.owes << " paid " << r.paidAll;
    }
}

TEST(PayInfoForms, CustomerMessageAfterTheLiveSend) {
    auto s = CashA123("一般車", 0, 0, 0);
    // Only a discount outside the fee mode gets the first text. Cash, and a discount in fee mode,
    // get the second.
    EXPECT_EQ(OnlineCustomerMessage(PayMeans::Discount, s), "資料處理中\r\n請稍帶一會兒");
    EXPECT_EQ(OnlineCustomerMessage(PayMeans::Cash, s), "將資料傳送至主機");
    s.mode = "費用制";
    EXPECT_EQ(OnlineCustomerMessage(PayMeans::Discount, s), "將資料傳送至主機");
}

}  // namespace
}  // namespace ps
