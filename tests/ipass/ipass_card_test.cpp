// The iPass card record, the payment decision with its autoload rules, and the request layouts.
#include "ipass/ipass_card.h"

#include <gtest/gtest.h>

#include "ipass/card_conversions.h"

namespace ps {
namespace {

// A record as the reader sends it: the named fields set, the others zero.
std::string Record(const std::string& type, const std::string& balanceLE,
                   const std::string& autoloadFlag, const std::string& unitLE,
                   const std::string& dosDate, const std::string& count, const std::string& subType,
                   const std::string& state, const std::string& expiryLE) {
    // Hex digits, two per byte, and the comments give byte offsets. The pieces add up to 84 bytes
    // (168 digits). The balance sits at bytes 18-21, the autoload fields at 57-62, and the
    // sub-type, state and 4-byte expiry at 78-83.
    std::string r = "A1B2C3D400112233445566778899AABB";  // 0-15
    r += type + "00" + balanceLE;                        // 16-21
    r += std::string(29 * 2, '0');                       // 22-50
    r += "01";                                           // 51 ReadLogFlag
    r += std::string(5 * 2, '0');                        // 52-56
    r += autoloadFlag + unitLE + dosDate + count;        // 57-62
    r += std::string(15 * 2, '0');                       // 63-77
    r += subType + state + expiryLE;                     // 78-83
    return r;
}

// Used to show the 4-byte seconds field is little-endian: 1 becomes "01000000".
std::string LE4(int64_t v) {
    return IPassSecondsHex(v);
}

// Little-endian values: "F4010000" is 0x1F4 = 500, "6400" is 100, and "00E1F505" is 0x05F5E100 =
// 100000000. The DOS year counts from 1980, so 44 gives 2024.
TEST(IPassCard, RecordFieldsFromAReply) {
    // 2024-03-05 as a DOS date: (44 << 9) | (3 << 5) | 5 = 0x5865.
    const std::string rec =
        Record("05", "F4010000", "01", "6400", "5865", "02", "04", "01", "00E1F505");
    ASSERT_EQ(rec.size(), 168u);
    const auto fields = SplitIPassCardRecord(rec);
    // Each split field is twice its byte size long, as kIPassCardRecord gives it.
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].size(), static_cast<size_t>(kIPassCardRecord[i].size) * 2) << i;
    const IPassCard c = ReadIPassCard(fields);
    EXPECT_EQ(c.cardIdBlock, "A1B2C3D400112233445566778899AABB");
    EXPECT_EQ(c.cardType, "05");
    EXPECT_EQ(c.balance, 500);
    EXPECT_EQ(c.readLogFlag, "01");
    EXPECT_EQ(c.autoloadFlag, "01");
    EXPECT_EQ(c.autoloadUnit, 100);
    EXPECT_EQ(c.lastAutoloadDate.year, 2024);
    EXPECT_EQ(c.lastAutoloadDate.month, 3);
    EXPECT_EQ(c.lastAutoloadDate.day, 5);
    EXPECT_EQ(c.autoloadCount, 2);
    EXPECT_EQ(c.cardSubType, "04");
    EXPECT_EQ(c.autoloadState, "01");
    EXPECT_EQ(c.expirySeconds, 100000000);
    // A short record leaves the missing fields empty.
    EXPECT_EQ(SplitIPassCardRecord(rec.substr(0, 40))[3], "");
}

// The cases fix the order of the checks. A blacklisted card is locked before anything else.
// Close-autoload applies only when the autoload flag is "01". Types 15 and 0E are refused even
// with enough balance. The autoloads match floor(shortfall / unit) + 1 units: 130 short on unit
// 100 loads 200, and 500 short on unit 500 loads 1000. Expiry counts by day. Autoload needs type
// 05 or sub-type 04, state 01 and a non-zero unit. Two autoloads on the same day, or a load past
// the day's allowance, give TooLittle.
TEST(IPassCard, DecisionTable) {
    const DateTime today{2024, 3, 5, 10, 0, 0};
    const int64_t now = *DateToUnixTime(today);
    const int64_t yesterday = *DateToUnixTime(DateTime{2024, 3, 4, 12, 0, 0});
    const int64_t todayEarly = *DateToUnixTime(DateTime{2024, 3, 5, 0, 30, 0});
    struct Case {
        const char* what;
        std::string type, autoloadFlag, subType, state;
        int balance, unit, count;
        bool autoloadedToday;
        int64_t expiry;
        bool blacklisted, close;
        int amount;
        IPassDecision decision;
        int autoloadAmount;
    };
    const std::vector<Case> cases = {
        {"blacklisted first", "15", "01", "04", "01", 500, 100, 0, false, now, true, true, 100,
         IPassDecision::Lock, 0},
        {"close autoload", "05", "01", "04", "01", 500, 100, 0, false, now, false, true, 100,
         IPassDecision::CloseAutoload, 0},
        {"close ignored without autoload", "05", "00", "04", "01", 500, 100, 0, false, now, false,
         true, 100, IPassDecision::Deduct, 0},
        {"type 15 refused though enough", "15", "01", "04", "01", 500, 100, 0, false, now, false,
         false, 100, IPassDecision::Refuse, 0},
        {"type 0E refused", "0E", "01", "04", "01", 500, 100, 0, false, now, false, false, 100,
         IPassDecision::Refuse, 0},
        {"amount equal to balance", "05", "01", "04", "01", 100, 100, 0, false, now, false, false,
         100, IPassDecision::Deduct, 0},
        {"150 on 20, unit 100", "05", "01", "04", "01", 20, 100, 0, false, now, false, false, 150,
         IPassDecision::Autoload, 200},
        {"shortfall of one unit loads two", "05", "01", "04", "01", 0, 500, 0, false, now, false,
         false, 500, IPassDecision::Autoload, 1000},
        {"two autoloads of 500 today", "05", "01", "04", "01", 0, 500, 2, true, now, false, false,
         100, IPassDecision::TooLittle, 0},
        {"two autoloads on another day", "05", "01", "04", "01", 0, 500, 2, false, now, false,
         false, 100, IPassDecision::Autoload, 500},
        {"expired yesterday", "05", "01", "04", "01", 20, 100, 0, false, yesterday, false, false,
         150, IPassDecision::TooLittle, 0},
        {"expires today", "05", "01", "04", "01", 20, 100, 0, false, todayEarly, false, false, 150,
         IPassDecision::Autoload, 200},
        {"neither type 05 nor sub-type 04", "07", "01", "01", "01", 20, 100, 0, false, now, false,
         false, 150, IPassDecision::TooLittle, 0},
        {"autoload state 00", "05", "01", "04", "00", 20, 100, 0, false, now, false, false, 150,
         IPassDecision::TooLittle, 0},
        {"unit 0 loads nothing", "05", "01", "04", "01", 20, 0, 0, false, now, false, false, 150,
         IPassDecision::TooLittle, 0},
        {"beyond the day's allowance", "05", "01", "04", "01", 20, 100, 0, false, now, false, false,
         1100, IPassDecision::TooLittle, 0},
    };
    for (const auto& c : cases) {
        IPassCard card;
        card.cardType = c.type;
        card.autoloadFlag = c.autoloadFlag;
        card.cardSubType = c.subType;
        card.autoloadState = c.state;
        card.balance = c.balance;
        card.autoloadUnit = c.unit;
        card.autoloadCount = c.count;
        // Only the date decides "today": March 5 counts toward the day's autoload count, and March
        // 1 does not.
        card.lastAutoloadDate = c.autoloadedToday ? DateTime{2024, 3, 5} : DateTime{2024, 3, 1};
        card.expirySeconds = c.expiry;
        // Passing the fixed date makes the expiry and same-day checks independent of the test
        // machine's clock.
        const auto r = DecideIPassPayment(card, c.amount, c.blacklisted, c.close, today);
        EXPECT_EQ(r.what, c.decision) << c.what;
        EXPECT_EQ(r.autoloadAmount, c.autoloadAmount) << c.what;
    }
}

// The deduct request is 42 bytes: 3 command, 16 id block, 2 amount, 4 time, 13 parameters and 4
// time. The lock request is 26 bytes: 3 + 16 + 4 + three 1-byte fields. The times are
// little-endian, so 0x5E0BE100 becomes "00E10B5E". The recovery block pads a 4-byte id with 12
// zero bytes to 16.
TEST(IPassCard, RequestLayouts) {
    const std::string block = "A1B2C3D400112233445566778899AABB";
    const std::string para = "24410600060000000000000000";  // the default parameters
    const std::string deduct =
        IPassValueRequest("020701", block, 100, 0x5E0BE100, para, 0x5E0BD2F0);
    EXPECT_EQ(deduct.size(), 42u * 2);
    EXPECT_EQ(deduct, "020701" + block + "6400" + "00E10B5E" + para + "F0D20B5E");
    const std::string lock = IPassLockRequest("000A01", block, 0x5E0BE100, "91", "41", "06");
    EXPECT_EQ(lock.size(), 26u * 2);
    EXPECT_EQ(lock, "000A01" + block + "00E10B5E" + "91" + "41" + "06");
    EXPECT_EQ(IPassRecoveryIdBlock("A1B2C3D4"), "A1B2C3D4" + std::string(24, '0'));
    EXPECT_EQ(IPassReadRequest(0x5E0BE100, "A1B2C3D4"),
              "020601"
              "00E10B5E"
              "A1B2C3D4");
    EXPECT_EQ(LE4(1), "01000000");
    // The 2-byte amount field: nothing of 0 or less, nothing above 32,767.
    for (int64_t a : {0, -5, 32768, 70000}) EXPECT_FALSE(IPassAmountFits(a)) << a;
    for (int64_t a : {1, 32767}) EXPECT_TRUE(IPassAmountFits(a)) << a;
}

}  // namespace
}  // namespace ps
