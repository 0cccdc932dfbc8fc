// A driver pays by EasyCard on the touch screen's card panel, against the simulated reader and
// the simulated car park: the search, the read, the blacklist query, the deduct and the report;
// the refusals, the autoload, the lock; and the faults where a card may be debited with nothing
// booked or booked twice: a deduct without a reply, a reader slower than the countdown, a deduct
// refused with "tap again".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cash/cash.h"
#include "core/conversions.h"
#include "easycard/easycard.h"
#include "easycard/em_requests.h"
#include "ipass/ipass.h"
#include "platform/database.h"
#include "reporting/open_payment.h"
#include "sim/easycard_reader_sim.h"
#include "support/link_fixture.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

using Op = sim::EasyCardReader::Op;
using Answer = sim::EasyCardReader::Answer;
using Card = sim::EasyCardReader::Card;

constexpr int kCom = 7;
constexpr const char* kNumber = "0123456789ABCD";

// A station with the reader, started and signed on, and the car park answering the blacklist
// query and acknowledging the reports.
struct EMSite {
    explicit EMSite(const std::string& coinTime = "60")
        : st("[Client]\nEMCom=7\nForceIPass=0\nEMDeviceID=54321\nShowIPassMsgCountInit=5\n"
             "CoinTime=" +
             coinTime) {}
    LinkStation st;
    sim::EasyCardReader reader{st.platform.serial().plug(kCom)};
    std::string blacklistAnswer = "EMBLUserRespone?0";

    void startUp() {
        st.server.on("CheckEMBLUser", [this](const auto&) {
            return blacklistAnswer.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{blacklistAnswer};
        });
        st.server.on("PayInfoIPass", [](const auto& f) {
            return std::vector<std::string>{"RePayInfo?0?15?" + f[1] + "?OK"};
        });
        st.server.on("PayInfo", [](const auto& f) {
            return std::vector<std::string>{"RePayInfo?0?15?" + f[1] + "?OK"};
        });
        st.start();
        run(3000);
        ASSERT_EQ(st.label("Label81").caption(), "正常");
    }
    void run(int64_t ms) { st.loop().advance(ms); }
    // Until the card flow has shown its outcome (the panel's status leaves the search and the
    // read); the captions are then as the outcome left them, before the panel is cleared.
    void settle() {
        for (int i = 0; i < 600; ++i) {
            const std::string status = panel("Label11");
            if (status != "等待感應" && status != "查詢完成") return;
            run(50);
        }
    }
    // The car park opens the payment, the driver presses the EasyCard key.
    void payByCard(const std::string& fee, const Card& card) {
        reader.placeCard(card);
        st.server.send("ShowMessage?開始繳費");
        st.server.send("StartPay?1234?125?停車費?" + fee + "?0?1?0?0?2026/01/01 06:00:00");
        run(1000);
        ASSERT_EQ(st.label("Lab_NeedPay").caption(), fee);
        st->ui().frm_Touch().Command5_Click();
    }
    Card cardWith(int balance) {
        Card c;
        c.setBalance(balance);
        c.setNumber(kNumber);
        return c;
    }
    std::string panel(const char* label) {
        return st.label((std::string("frm_Touch.") + label).c_str()).caption();
    }
    std::vector<std::string> sent(const std::string& command) {
        return st.server.messagesStartingWith(command);
    }
    size_t emLogRows() {
        std::string why;
        auto db = OpenSqliteDatabase(st.dir.path() / "EM.db", why);
        if (!db) return 0;
        auto rows = db->query("SELECT RequestComm FROM EMLog");
        return rows ? rows->size() : 0;
    }
    std::string lastEMLogRequest() {
        std::string why;
        auto db = OpenSqliteDatabase(st.dir.path() / "EM.db", why);
        auto rows = db ? db->query("SELECT RequestComm FROM EMLog") : std::nullopt;
        return rows && !rows->empty() ? DbText(rows->back()[0]) : std::string();
    }
    bool logged(const std::string& text) {
        const auto log = st.errorLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    State& state() { return st->state(); }
};

struct EMPay : ::testing::Test, EMSite {
    void SetUp() override { startUp(); }
};

TEST_F(EMPay, TheMainStory) {
    const std::string serial = state().gEMSerial;
    payByCard("120", cardWith(500));
    EXPECT_EQ(panel("Label11"), "等待感應");
    settle();

    EXPECT_EQ(sent("CheckEMBLUser"),
              std::vector<std::string>{"CheckEMBLUser?" + std::string(kNumber) + "?OK"});
    const std::string read = reader.last(Op::Read);
    const std::string deduct = reader.last(Op::Deduct);
    ASSERT_EQ(deduct.size(), 2u * 70);
    EXPECT_EQ(deduct.substr(2 * 47, 6), "780000");
    EXPECT_EQ(deduct.substr(2 * 50, 2), "00");
    // The deduct carries the read's moment: its Unix time and its date-time text.
    EXPECT_EQ(deduct.substr(2 * 43, 8), read.substr(2 * 12, 8));
    EXPECT_EQ(DateToUnixDateTimeShift(state().gEMTxnTime), read.substr(2 * 12, 8));
    EXPECT_EQ(deduct.substr(2 * 19, 28), AsciiHex(state().gEMTxnTime.format("yyyyMMddHHmmss")));

    EXPECT_EQ(panel("Label10"), "380");
    EXPECT_EQ(st.label("Lab_NeedPay").caption(), "0");
    EXPECT_EQ(reader.card().balance(), 380);
    EXPECT_EQ(emLogRows(), 1u);
    EXPECT_EQ(state().gEMSerial, EMSerialText(NumberText(Val(serial) + 1)));
    EXPECT_EQ(state().gCardPayMoney, 120);
    run(5000);
    EXPECT_EQ(sent("PayInfoIPass"),
              std::vector<std::string>{"PayInfoIPass?1234?0?0?0?1?0?悠遊卡1?120?54321?OK"});
    EXPECT_TRUE(sent("PayInfo?").empty());
    EXPECT_TRUE(st.loop().uncaught().empty());
}

// A deduct that goes through while the payment's completion already runs leaves the completion
// as it is: a credit still being worked out keeps it waiting a tick, and the payment is reported
// once.
TEST_F(EMPay, ADeductWhileTheCompletionRunsLeavesItAsItIs) {
    payByCard("120", cardWith(500));
    reader.onRequest([this](Op op, const std::string&) {
        if (op != Op::Deduct) return;
        st->cash().StartCompletion();
        state().gCoinProcessing = true;  // a credit worked out meanwhile
    });
    settle();
    ASSERT_EQ(panel("Label11"), "交易完成");
    ASSERT_EQ(st.label("Lab_NeedPay").caption(), "0");
    EXPECT_TRUE(st->cash().Timer9().enabled());
    EXPECT_TRUE(state().gCoinProcessing);
    run(5000);
    EXPECT_EQ(sent("PayInfoIPass").size(), 1u);
    EXPECT_TRUE(sent("PayInfo?").empty());
}

TEST_F(EMPay, TheDeductCarriesTheReadsMomentAndTheSerialAdvancesOnlyWhenItWentThrough) {
    // The blacklist answer comes 1.5 s late: the deduct goes out well after the read.
    st.server.setReplyDelay(1500);
    state().gEMSerial = "000009";
    payByCard("120", cardWith(500));
    settle();
    const std::string readTime = reader.last(Op::Read).substr(2 * 12, 8);
    const std::string deduct = reader.last(Op::Deduct);
    const std::string readMoment = FromUnixTimeShift(readTime).format("yyyyMMddHHmmss");
    EXPECT_EQ(deduct.substr(2 * 19, 28), AsciiHex(readMoment));
    EXPECT_EQ(deduct.substr(2 * 33, 12), AsciiHex("000009"));
    EXPECT_NE(st.loop().now().format("yyyyMMddHHmmss"), readMoment);
    EXPECT_EQ(state().gEMSerial, "000010");

    EMSite failed;
    failed.startUp();
    failed.reader.script(Op::Deduct, Answer::Status("6403"));
    failed.state().gEMSerial = "000009";
    failed.payByCard("120", failed.cardWith(500));
    failed.settle();
    EXPECT_EQ(failed.panel("Label11"), "票卡額額不足");
    EXPECT_EQ(failed.state().gEMSerial, "000009");
    EXPECT_EQ(failed.st.label("Lab_NeedPay").caption(), "120");
    EXPECT_EQ(failed.emLogRows(), 0u);
}

TEST_F(EMPay, TheBalanceDecidesTheDeduct) {
    struct Case {
        const char* what;
        int balance;
        int function;
        int autoLoadValue;
        const char* deductFlag;  // empty: no deduct
        const char* status;
    };
    // Quota 1000 (the reader's reset); function 0x19 allows autoload, 0x11 does not.
    const Case cases[] = {
        {"balance equal to the amount", 120, 0x11, 500, "00", "交易完成"},
        {"one short, autoload allowed", 119, 0x19, 500, "01", "交易完成"},
        {"one short, autoload value at the quota", 119, 0x19, 1000, "01", "交易完成"},
        {"one short, autoload value over the quota", 119, 0x19, 1001, "", "票卡餘額不足"},
        {"one short, no autoload", 119, 0x11, 500, "", "票卡餘額不足"},
    };
    for (const auto& c : cases) {
        EMSite local;
        local.startUp();
        Card card = local.cardWith(c.balance);
        card.setFunction(c.function);
        card.setAutoLoadValue(c.autoLoadValue);
        local.payByCard("120", card);
        local.settle();
        const std::string deduct = local.reader.last(Op::Deduct);
        EXPECT_EQ(deduct.empty() ? "" : deduct.substr(2 * 50, 2), c.deductFlag) << c.what;
        EXPECT_EQ(local.panel("Label11"), c.status) << c.what;
        EXPECT_EQ(local.st.label("Lab_NeedPay").caption(), *c.deductFlag ? "0" : "120") << c.what;
    }
}

TEST_F(EMPay, TheCardsFlagsAndTypeRefuseIt) {
    struct Case {
        const char* what;
        int function;
        const char* type;
        const char* status;
    };
    const Case cases[] = {
        {"bit 0 clear, bit 1 set", 0x12, "08", "票卡不適用"},
        {"bits 0 and 1 set", 0x13, "08", "卡片失效"},
        {"bit 2 set", 0x15, "08", "票卡不適用"},
        {"bit 4 clear", 0x01, "08", "票卡不適用"},
        {"type 0B", 0x11, "0B", "票卡不適用"},
        {"type 09", 0x11, "09", "票卡不適用"},
        {"type 05", 0x11, "05", "交易完成"},
    };
    for (const auto& c : cases) {
        EMSite local;
        local.startUp();
        Card card = local.cardWith(500);
        card.setFunction(c.function);
        card.setType(c.type);
        local.payByCard("120", card);
        local.run(8000);
        EXPECT_EQ(local.panel("Label11"), c.status) << c.what;
        // The blacklist query comes before these tests.
        EXPECT_EQ(local.sent("CheckEMBLUser").size(), 1u) << c.what;
        EXPECT_EQ(local.reader.count(Op::Deduct), std::string(c.status) == "交易完成" ? 1 : 0)
            << c.what;
    }
}

TEST(EMPayRefusals, AReadRefusalEndsThePaymentSoon) {
    struct Case {
        const char* status;
        const char* shown;
    };
    const Case cases[] = {
        {"640E", "票卡餘額異常"}, {"6418", "已設定限用"}, {"6103", "卡片失效\r\n(請洽悠遊卡公司)"}};
    for (const auto& c : cases) {
        EMSite site;
        site.startUp();
        site.reader.setDefault(Op::Read, Answer::Status(c.status));
        site.payByCard("120", site.cardWith(500));
        site.settle();
        EXPECT_EQ(site.panel("Label11"), c.shown) << c.status;
        EXPECT_EQ(site.emLogRows(), 1u) << c.status;
        EXPECT_EQ(site.state().gCoinTimeLeft, 2) << c.status;
        EXPECT_EQ(site.reader.count(Op::Read), 1) << c.status;
        EXPECT_EQ(site.reader.count(Op::Deduct), 0) << c.status;
    }
}

TEST_F(EMPay, FourReadFailuresGiveUp) {
    reader.setDefault(Op::Read, Answer::Status("6405"));
    payByCard("120", cardWith(500));
    run(20000);
    EXPECT_EQ(reader.count(Op::Read), 4);
    EXPECT_EQ(panel("Label11"), "系統安全錯誤");
    EXPECT_EQ(st->easyCard().mEMRetryCount, 3);
    EXPECT_EQ(reader.count(Op::Deduct), 0);
}

// A read reply with the status "9000" that is not a whole card record (332 digits) holds the
// card's number and balance nowhere the station reads them: it is a failed read, written to the
// error log, and the card is searched for and read again; the good read then pays the fee once.
TEST(EMPayReadLength, AGoodStatusOnAReplyThatIsNoCardRecordIsReadAgain) {
    struct Case {
        const char* what;
        int extraBytes;  // data bytes more (fewer) than the card's record
        int digits;      // of the whole reply block
    };
    const Case cases[] = {
        {"a byte short", -1, 330},
        {"a byte over", 1, 334},
        {"no record at all", -160, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EMSite site;
        site.startUp();
        Answer cut;
        cut.extraBytes = c.extraBytes;
        site.reader.script(Op::Read, cut);
        site.payByCard("120", site.cardWith(500));
        for (int i = 0; i < 300 && site.panel("Label11") != "交易完成"; ++i) site.run(100);
        EXPECT_TRUE(site.logged("read reply of " + std::to_string(c.digits) +
                                " digits is not a card record"));
        EXPECT_EQ(site.reader.count(Op::Read), 2) << "not read again";
        EXPECT_EQ(site.st->easyCard().mEMRetryCount, 1);
        EXPECT_EQ(site.reader.count(Op::Deduct), 1);
        EXPECT_EQ(site.reader.card().balance(), 380);
        site.run(5000);
        EXPECT_EQ(site.sent("PayInfoIPass"),
                  std::vector<std::string>{"PayInfoIPass?1234?0?0?0?1?0?悠遊卡1?120?54321?OK"});
    }
}

TEST_F(EMPay, ABlacklistedCardIsLocked) {
    blacklistAnswer = "EMBLUserRespone?1?AB";
    state().gEMBlackListName = AsciiHex("A.BA2");
    payByCard("120", cardWith(500));
    run(8000);
    EXPECT_EQ(state().gEMBlackListID, "4142");
    EXPECT_TRUE(reader.cardLocked());
    EXPECT_EQ(reader.last(Op::Lock).substr(0, 18),
              "804101000E2200" + std::string(kNumber).substr(0, 4));
    EXPECT_EQ(reader.last(Op::Lock).substr(14, 14), kNumber);
    EXPECT_EQ(reader.last(Op::Lock).substr(36), "0128");
    EXPECT_EQ(panel("Label11"), "卡片失效");
    EXPECT_EQ(reader.count(Op::Deduct), 0);
    // A 4-digit id is no entry: the row names the blacklist file instead.
    EXPECT_TRUE(lastEMLogRequest().ends_with(AsciiHex("A.BA2")));

    EMSite local;
    local.blacklistAnswer = "EMBLUserRespone?1?ABCDEFGHIJKLMNOPQRST";
    local.startUp();
    local.payByCard("120", local.cardWith(500));
    local.run(8000);
    EXPECT_TRUE(local.lastEMLogRequest().ends_with(AsciiHex("ABCDEFGHIJKLMNOPQRST")));
}

TEST_F(EMPay, WithTheLinkDownNoDeductIsMade) {
    reader.placeCard(cardWith(500));
    st.server.send("ShowMessage?開始繳費");
    st.server.send("StartPay?1234?125?停車費?120?0?1?0?0?2026/01/01 06:00:00");
    run(1000);
    st.server.close();
    run(100);
    st->ui().frm_Touch().Command5_Click();
    run(8000);
    EXPECT_EQ(panel("Label11"), "查詢完成");
    EXPECT_EQ(reader.count(Op::Deduct), 0);
    EXPECT_NE(st.label("Text2").caption().find("卡號： "), std::string::npos);
}

TEST_F(EMPay, AnUnansweredDeductIsSettledByTheCardsBalance) {
    struct Case {
        const char* what;
        bool debited;
    };
    for (const auto& c : {Case{"debited", true}, Case{"not debited", false}}) {
        EMSite local;
        local.startUp();
        Answer silent;
        silent.silent = true;
        silent.debit = c.debited;
        local.reader.script(Op::Deduct, silent);
        const std::string serial = local.state().gEMSerial;
        local.payByCard("120", local.cardWith(500));
        local.settle();
        EXPECT_EQ(local.reader.card().balance(), c.debited ? 380 : 500) << c.what;
        EXPECT_EQ(local.st.label("Lab_NeedPay").caption(), c.debited ? "0" : "120") << c.what;
        local.run(5000);
        EXPECT_EQ(local.emLogRows(), c.debited ? 1u : 0u) << c.what;
        EXPECT_EQ(local.state().gEMSerial == serial, !c.debited) << c.what;
        EXPECT_EQ(local.sent("PayInfoIPass").size(), c.debited ? 1u : 0u) << c.what;
        EXPECT_TRUE(local.logged(c.debited ? "debited without a reply, the payment is booked"
                                           : "nothing taken, nothing booked"))
            << c.what;
        EXPECT_TRUE(local.logged("before 500")) << c.what;
        // Only one deduct ever went to the reader.
        EXPECT_EQ(local.reader.count(Op::Deduct), 1) << c.what;
    }
}

TEST_F(EMPay, TheLastTapAgainIsSettledByTheCardReadBack) {
    // Three "tap again" refusals have used the retries; the fourth took the money all the same.
    st->easyCard().mEMRetryCount = 0;
    for (int i = 0; i < 3; ++i) reader.script(Op::Deduct, Answer::Status("6424"));
    Answer last = Answer::Status("6424");
    last.debitDespiteRefusal = true;
    reader.script(Op::Deduct, last);
    payByCard("120", cardWith(500));
    for (int i = 0; i < 300 && panel("Label11") != "交易完成"; ++i) run(100);
    EXPECT_EQ(reader.count(Op::Deduct), 4);
    EXPECT_EQ(reader.card().balance(), 380);
    EXPECT_EQ(st.label("Lab_NeedPay").caption(), "0");
    run(5000);
    EXPECT_EQ(sent("PayInfoIPass").size(), 1u);
}

TEST(EMPayCountdown, AReaderSlowerThanTheCountdownNeverEndsThePaymentAsCash) {
    // A countdown of 5 s: the read leaves it at 5, the deduct takes 9.5 s.
    EMSite site("5");
    site.startUp();
    Answer slow;
    slow.delayMs = 9500;
    site.reader.script(Op::Deduct, slow);
    site.payByCard("120", site.cardWith(500));
    site.run(15000);
    EXPECT_TRUE(site.sent("PayInfo?").empty());
    EXPECT_EQ(site.sent("PayInfoIPass").size(), 1u);
    EXPECT_EQ(site.reader.card().balance(), 380);
}

TEST_F(EMPay, ADeductRefusedWithTapAgainSearchesAgain) {
    struct Case {
        const char* what;
        bool takenAnyway;
        int deducts;
    };
    for (const auto& c : {Case{"nothing taken", false, 2}, Case{"taken all the same", true, 1}}) {
        EMSite local;
        local.startUp();
        Answer refused = Answer::Status("6424");
        refused.debitDespiteRefusal = c.takenAnyway;
        local.reader.script(Op::Deduct, refused);
        local.payByCard("120", local.cardWith(500));
        for (int i = 0; i < 100 && local.panel("Label11") != "交易完成"; ++i) local.run(100);
        EXPECT_EQ(local.reader.count(Op::Deduct), c.deducts) << c.what;
        EXPECT_GE(local.reader.count(Op::Search), 4) << c.what;
        EXPECT_EQ(local.reader.card().balance(), 380) << c.what;
        EXPECT_EQ(local.st.label("Lab_NeedPay").caption(), "0") << c.what;
        local.run(5000);
        EXPECT_EQ(local.sent("PayInfoIPass").size(), 1u) << c.what;
        EXPECT_EQ(local.st->easyCard().mEMRetryCount, 1) << c.what;
    }
}

// A deduct refused with "tap again" that took the money all the same, the card then gone until
// the countdown ends the payment: the deduct is written down as uncertain as the payment ends,
// and in a later payment of the same pay code the card read settles it: what it took is booked
// once, whatever that payment asks, and nothing is deducted again.
TEST(EMPayLater, ADeductLeftAtThePaymentsEndIsBookedOnceInTheNextPaymentOfItsPayCode) {
    struct Case {
        const char* what;
        const char* laterFee;
        const char* dueAfter;
        size_t reports;
    };
    for (const auto& c :
         {Case{"the same fee", "120", "0", 1}, Case{"a higher fee", "150", "30", 0}}) {
        EMSite site("20");
        site.startUp();
        Answer refused = Answer::Status("6424");
        refused.debitDespiteRefusal = true;
        site.reader.script(Op::Deduct, refused);
        site.payByCard("120", site.cardWith(500));
        for (int i = 0; i < 400 && site.reader.count(Op::Deduct) == 0; ++i) site.run(50);
        ASSERT_EQ(site.reader.count(Op::Deduct), 1) << c.what;
        site.reader.removeCard();
        site.run(40000);  // the countdown ends the payment
        EXPECT_TRUE(
            site.logged("uncertain: EasyCard deduct for payment 1234 (pay code 1234), "
                        "amount 120, card 0123456789ABCD, balance before 500"))
            << c.what;
        EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << c.what;

        site.st.server.clearMessages();
        site.payByCard(c.laterFee, site.cardWith(380));
        site.settle();
        site.run(5000);
        EXPECT_EQ(site.reader.count(Op::Deduct), 1) << c.what << ": deducted again";
        EXPECT_EQ(site.st.label("Lab_NeedPay").caption(), c.dueAfter) << c.what;
        EXPECT_EQ(site.state().gCardPayMoney, 120) << c.what;
        EXPECT_EQ(site.sent("PayInfoIPass").size(), c.reports) << c.what;
        for (const auto& m : site.sent("PayInfoIPass"))
            EXPECT_NE(m.find("?悠遊卡1?120?"), std::string::npos) << m;
    }
}

// A deduct a stopped station left without its answer: the restarted station reads the card still
// on the reader once it is reset, and its number and balance settle the deduct. Nothing is
// deducted again, no change is owed, nothing is left in PayOpen.
struct ReadBackCase {
    const char* story;
    const char* kind;  // "deduct" or "autoload deduct"
    int before;        // the balance the deduct started from
    bool cardThere;
    const char* number;
    int balanceNow;
    std::vector<std::string> replayed;
    std::string errorPart;
};

class EMReadBack : public ::testing::TestWithParam<ReadBackCase>, public EMSite {};

TEST_P(EMReadBack, SettlesTheDeductAStoppedStationLeftOut) {
    const ReadBackCase& c = GetParam();
    ps::OpenPayment left;
    left.snap.payCode = left.snap.id = "P9";
    left.snap.mode = "停車費";
    left.snap.fee = 120;
    left.snap.owes = true;
    left.snap.emDeviceId = "54321";
    left.means = PayMeans::EasyCard;
    left.inFlight = CardIntent{PayMeans::EasyCard, c.kind, 120, kNumber, c.before, "8001020040"};
    WriteBig5(st.dir.path() / "PayOpen", OpenPaymentLine(left));
    if (c.cardThere) {
        Card card = cardWith(c.balanceNow);  // its autoload value is 500
        card.setNumber(c.number);
        reader.placeCard(card);
    }
    st.server.on("PayInfoIPass2",
                 [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    startUp();
    StartHeartbeat(*st.station);
    run(30000);
    EXPECT_EQ(sent("PayInfoIPass2"), c.replayed);
    EXPECT_TRUE(sent("PayInfoIPass?").empty());
    EXPECT_EQ(reader.count(Op::Deduct), 0) << "never deducted again";
    EXPECT_TRUE(logged(c.errorPart)) << c.errorPart;
    EXPECT_TRUE(logged("EasyCard " + std::string(c.kind) +
                       " for payment P9 (pay code P9), amount 120, card " + std::string(kNumber) +
                       ", balance before " + std::to_string(c.before)))
        << "every field";
    EXPECT_EQ(ReadBig5(st.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(sent("AddCoinLog").empty());
    // A charge found adds the card's transaction row a live deduct adds, once; nothing else does.
    EXPECT_EQ(emLogRows(), c.replayed.size());
    if (!c.replayed.empty()) {
        EXPECT_EQ(lastEMLogRequest(), "8001020040");
        std::string why;
        auto db = OpenSqliteDatabase(st.dir.path() / "EM.db", why);
        auto rows = db ? db->query("SELECT UserID, InitBalance, TranAmount, TranBalance FROM EMLog")
                       : std::nullopt;
        ASSERT_TRUE(rows && rows->size() == 1u);
        EXPECT_EQ(DbText((*rows)[0][0]), "P9");
        EXPECT_EQ(DbText((*rows)[0][1]), std::to_string(c.before));
        EXPECT_EQ(DbText((*rows)[0][2]), "120");
        EXPECT_EQ(DbText((*rows)[0][3]), std::to_string(c.balanceNow));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Restart, EMReadBack,
    ::testing::Values(
        ReadBackCase{"charged",
                     "deduct",
                     500,
                     true,
                     kNumber,
                     380,
                     {"PayInfoIPass2?P9?120?0?0?0?0?悠遊卡1?120?54321?OK"},
                     "card request found done by reading the card back, reported"},
        ReadBackCase{"charged with the autoload",
                     "autoload deduct",
                     100,
                     true,
                     kNumber,
                     480,
                     {"PayInfoIPass2?P9?120?0?0?0?0?悠遊卡1?120?54321?OK"},
                     "card request found done by reading the card back, reported"},
        ReadBackCase{"not charged",
                     "deduct",
                     500,
                     true,
                     kNumber,
                     500,
                     {},
                     "found not done by reading the card back, nothing charged"},
        ReadBackCase{"neither",
                     "deduct",
                     500,
                     true,
                     kNumber,
                     300,
                     {},
                     "uncertain: the card read back does not show the request done or not done"},
        ReadBackCase{"another card",
                     "deduct",
                     500,
                     true,
                     "99999999999999",
                     380,
                     {},
                     "another card lies on the EasyCard reader: 99999999999999"},
        ReadBackCase{"card gone",
                     "deduct",
                     500,
                     false,
                     kNumber,
                     380,
                     {},
                     "no card was read on the EasyCard reader"}),
    StoryName());

}  // namespace
}  // namespace ps::test
