// Stories of a driver paying by iPass on the touch panel: the fee opens the card payment by
// itself, the card is tapped, the server answers the blacklist query, the card is read and
// charged, the payment is booked, logged and reported once. Then the autoload, the blacklisted
// card, the closed autoload, refused and failed cards, the write error and its recovery, and
// replies split, repeated or lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ipass/ipass.h"
#include "platform/database.h"
#include "support/ipass_site.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

using sim::CarParkServer;
using CardFault = sim::IPassReader::CardFault;

constexpr const char* kCard = "A1B2C3D4";

struct PaymentSite {
    IPassSite site;
    PaymentSite() = default;
    explicit PaymentSite(const std::string& clientLines) : site(clientLines) {}
    std::string blacklistAnswer = "0";
    bool answerBlacklist = true;
    std::function<void()> onBlacklistQuery;  // runs as the server takes the query

    void setUp() {
        site.answerFreeSpace();
        site.server.on("CheckIPassBLUser", [this](const auto&) {
            if (onBlacklistQuery) onBlacklistQuery();
            if (!answerBlacklist) return std::vector<std::string>{};
            return std::vector<std::string>{
                CarParkServer::command("IPassBLUserRespone", {blacklistAnswer})};
        });
        for (const char* report : {"PayInfoIPass", "PayInfo"}) {
            site.server.on(report, [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        }
        site.signOn();
        ASSERT_EQ(site.caption("Label77"), "正常");
        site.reader.card().id = kCard;
        site.reader.takeCardAway();
    }
    Screen& sc() { return site.station->screen(); }
    State& st() { return site.station->state(); }
    // The fee: the iPass payment starts by itself half a second later.
    void fee(int amount, const std::string& mode = "停車費") {
        st().gIsPaying = true;  // the fee query went out
        site.server.send(
            CarParkServer::command("StartPay", {"P77", "61", mode, std::to_string(amount), "0", "1",
                                                "0", "0", "2026/01/01 07:00:00"}));
        site.loop().advance(1500);
    }
    void tap(int64_t ms = 15000) {
        site.reader.holdCard(kCard);
        site.loop().advance(ms);
    }
    // The card held until the payment is reported (or the time runs out): the captions are
    // read while the booked payment still shows.
    void tapUntilReported(int64_t maxMs = 15000) {
        site.reader.holdCard(kCard);
        for (int64_t t = 0; reports().empty() && t < maxMs; t += 10) site.loop().advance(10);
    }
    std::vector<std::string> reports() { return site.server.messagesStartingWith("PayInfoIPass"); }
    std::vector<std::vector<std::string>> rows() {
        std::string why;
        auto db = OpenSqliteDatabase(site.dir.path() / "IPass.db", why);
        if (!db) return {};
        const auto r = db->query(
            "SELECT UserID,InitBalance,TranAmount,TranBalance,CheckDone FROM IPassLog ORDER BY "
            "rowid");
        std::vector<std::vector<std::string>> out;
        for (const auto& row : r.value_or(std::vector<std::vector<DbValue>>{})) {
            std::vector<std::string> cells;
            for (const auto& v : row) cells.push_back(DbText(v));
            out.push_back(cells);
        }
        return out;
    }
    bool errorLogHas(const std::string& text) {
        const auto log = site.errorLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

struct IPassPayment : ::testing::Test, PaymentSite {
    void SetUp() override { setUp(); }
};

TEST_F(IPassPayment, TheCardPaysTheFeeOnce) {
    std::filesystem::create_directories(site.dir.path() / "Voice");
    std::ofstream(site.dir.path() / "Voice" / "bee.mp3") << "sound";
    fee(100);
    EXPECT_EQ(sc()["frm_Touch.Label11"].caption(), "等待感應");
    tapUntilReported();
    EXPECT_EQ(site.server.messagesStartingWith("CheckIPassBLUser"),
              std::vector<std::string>{"CheckIPassBLUser?A1B2C3D4?OK"});
    EXPECT_EQ(site.reader.count("0206"), 1);
    EXPECT_EQ(site.reader.count("0207"), 1);
    EXPECT_EQ(site.reader.card().balance, 400);
    EXPECT_EQ(sc()["frm_Touch.Label11"].caption(), "交易成功");
    EXPECT_EQ(sc()["frm_Touch.Label9"].caption(), "500");
    EXPECT_EQ(sc()["frm_Touch.Label10"].caption(), "400");
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "100");
    EXPECT_EQ(reports(), std::vector<std::string>{"PayInfoIPass?P77?0?0?0?1?0?一卡通1?100?OK"});
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"P77", "500", "100", "400", "0"}}));
    EXPECT_TRUE(st().gCardPaid);
    // The reader's display: the prompts of the deduct, centred or from column 1.
    std::vector<std::string> lcd;
    for (const auto& w : site.reader.lcd()) {
        if (w.attribute == "01") lcd.push_back(w.line + " " + w.column + " " + w.text);
    }
    const std::vector<std::string> prompts = {"02 01 開始交易請勿移動", "03 01 扣款金額:100",
                                              "02 01 扣款成功盡速離場", "04 01 卡片餘額:400"};
    for (const auto& p : prompts) EXPECT_NE(std::find(lcd.begin(), lcd.end(), p), lcd.end()) << p;
    // The card stays on the reader: nothing more is charged or reported.
    site.loop().advance(20000);
    const auto& played = site.platform.audio().played();
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](const std::string& p) {
        return p.find("bee.mp3") != std::string::npos;
    }));
    EXPECT_EQ(site.reader.count("0207"), 1);
    EXPECT_EQ(reports().size(), 1u);
    // A card payment owes no change: nothing is left open and nothing is reported as unpaid.
    site.loop().advance(100000);
    EXPECT_EQ(ReadBig5(site.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.server.messagesStartingWith("AddCoinLog").empty());
}

TEST_F(IPassPayment, AnAutoloadThenTheDeduct) {
    site.reader.card().balance = 20;
    fee(150);
    tap(25000);
    EXPECT_EQ(site.reader.count("020E"), 1);
    EXPECT_EQ(site.reader.count("0207"), 1);
    EXPECT_EQ(site.reader.card().balance, 70);  // 20 + 200 - 150
    EXPECT_EQ(reports(), std::vector<std::string>{"PayInfoIPass?P77?0?0?0?1?0?一卡通1?150?OK"});
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"P77", "20", "-200", "220", "0"}));
    EXPECT_EQ(r[1], (std::vector<std::string>{"P77", "220", "150", "70", "0"}));
}

TEST_F(IPassPayment, ABlacklistedCardIsReadAndLocked) {
    blacklistAnswer = "1";
    fee(100);
    tap();
    EXPECT_EQ(site.reader.count("0206"), 1);
    EXPECT_EQ(site.reader.count("000A"), 1);
    EXPECT_EQ(site.reader.count("0207"), 0);
    EXPECT_TRUE(site.reader.card().locked);
    EXPECT_EQ(site.reader.card().balance, 500);
    EXPECT_TRUE(reports().empty());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0], (std::vector<std::string>{"P77", "0", "0", "0", "0"}));
}

TEST_F(IPassPayment, TheAutoloadIsClosedThenTheCardReadAgainAndCharged) {
    blacklistAnswer = "2";
    fee(100);
    tap();
    EXPECT_EQ(site.reader.count("000C"), 1);
    EXPECT_EQ(site.reader.count("0206"), 2);
    EXPECT_EQ(site.reader.count("0207"), 1);
    EXPECT_EQ(site.reader.card().autoloadFlag, "00");
    EXPECT_EQ(reports().size(), 1u);
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][0], "P77-AP");
}

TEST_F(IPassPayment, FailedPollsAndReadsShowTheirTexts) {
    struct Case {
        const char* status;
        const char* label11;
        bool ended;
    };
    // A read refused by the reader ends the payment; the poll statuses only show.
    const std::vector<Case> reads = {{"01FB", "效期逾期", true},
                                     {"0192", "多卡錯誤", true},
                                     {"0033", "錯誤：讀卡機狀態錯誤", true}};
    for (const auto& c : reads) {
        PaymentSite t;
        t.setUp();
        t.fee(100);
        t.site.reader.failNext("0206", {c.status});
        t.site.reader.holdCard(kCard);
        t.site.loop().advance(6000);
        EXPECT_EQ(t.sc()["frm_Touch.Label11"].caption(), c.label11) << c.status;
        EXPECT_EQ(t.st().gCoinTimeLeft <= 1, c.ended) << c.status;
        EXPECT_EQ(t.site.reader.count("0207"), 0) << c.status;
        EXPECT_TRUE(t.reports().empty());
    }
    // No card on the reader: the poll's 0191 keeps the panel waiting.
    fee(100);
    site.loop().advance(3000);
    EXPECT_EQ(sc()["frm_Touch.Label11"].caption(), "等待感應");
    EXPECT_GT(site.reader.count("0005"), 3);
}

TEST_F(IPassPayment, DeductFailuresShowTheirTexts) {
    struct Case {
        const char* status;
        const char* label11;  // nullptr: left as it was
    };
    const std::vector<Case> cases = {{"0191", nullptr}, {"0192", "多卡錯誤"}};
    for (const auto& c : cases) {
        PaymentSite t;
        t.setUp();
        t.fee(100);
        t.site.reader.failNext("0207", {c.status});
        t.tap();
        if (c.label11) {
            EXPECT_EQ(t.sc()["frm_Touch.Label11"].caption(), c.label11) << c.status;
        }
        EXPECT_EQ(t.site.reader.count("0208"), 0) << c.status;
        EXPECT_TRUE(t.reports().empty()) << c.status;
        EXPECT_EQ(t.site.reader.card().balance, 500) << c.status;
    }
}

TEST_F(IPassPayment, ACancelDuringTheBlacklistWaitStillReadsButChargesNothing) {
    fee(100);
    answerBlacklist = false;
    site.reader.holdCard(kCard);
    // Inside the station's wait for the answer: the driver cancels, then the answer comes.
    site.loop().scheduleIn(1500, [this] { site.station->ui().frm_Touch().Command4_Click(); });
    site.loop().scheduleIn(
        2000, [this] { site.server.send(CarParkServer::command("IPassBLUserRespone", {"0"})); });
    site.loop().advance(10000);
    EXPECT_EQ(site.server.messagesStartingWith("CheckIPassBLUser").size(), 1u);
    EXPECT_EQ(site.reader.count("0206"), 1);
    EXPECT_EQ(site.reader.count("0207"), 0);
    EXPECT_EQ(site.reader.card().balance, 500);
    EXPECT_TRUE(reports().empty());
}

TEST_F(IPassPayment, SplitAndRepeatedDeductRepliesBookOnce) {
    site.reader.setSplitReplies(true);
    site.reader.failNext("0207", {"0000", false, false, true});
    fee(100);
    tapUntilReported();
    site.loop().advance(500);
    EXPECT_EQ(site.reader.card().balance, 400);
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "100");
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(errorLogHas("reply 0207 for no request outstanding"));
}

TEST_F(IPassPayment, ALostDeductReplyIsSettledByReadingTheCardAgain) {
    // The card was charged, its answer lost: the second read shows it and the payment is booked.
    site.reader.failNext("0207", {"0000", true, true});
    fee(100);
    tap();
    EXPECT_EQ(site.reader.card().balance, 400);
    EXPECT_EQ(site.reader.count("0206"), 2);
    EXPECT_EQ(site.reader.count("0207"), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"PayInfoIPass?P77?0?0?0?1?0?一卡通1?100?OK"});
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(errorLogHas("found done by reading the card again"));
}

TEST_F(IPassPayment, ADeductReplyLaterThanItsTimeBooksOnce) {
    // The reply comes after the card was read again: whichever comes first books, once.
    CardFault late;
    late.delayMs = IPass::kCardReplyMs + 500;
    site.reader.failNext("0207", late);
    fee(100);
    tap();
    EXPECT_EQ(site.reader.card().balance, 400);
    EXPECT_EQ(site.reader.count("0206"), 2);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(errorLogHas("reply 0207 for no request outstanding"));
}

TEST_F(IPassPayment, ALostDeductNotDoneOrACardGoneIsUncertainAndNotPaid) {
    struct Case {
        const char* what;
        bool charged;
        bool cardGone;
    };
    const std::vector<Case> cases = {{"not charged", false, false}, {"card gone", true, true}};
    for (const auto& c : cases) {
        PaymentSite t;
        t.setUp();
        t.site.reader.failNext("0207", {"0000", true, c.charged});
        t.fee(100);
        t.site.reader.holdCard(kCard);
        // Taken away once the deduct went out.
        t.site.reader.onRequest([&t, c](const std::string& p) {
            if (c.cardGone && p.rfind("0207", 0) == 0) t.site.reader.takeCardAway();
        });
        t.site.loop().advance(15000);
        EXPECT_TRUE(t.reports().empty()) << c.what;
        EXPECT_FALSE(t.st().gCardPaid) << c.what;
        EXPECT_EQ(t.sc()["Lab_Pay"].caption(), "0") << c.what;
        EXPECT_TRUE(t.errorLogHas("uncertain 0207: card A1B2C3D4, amount 100")) << c.what;
        EXPECT_EQ(t.site.reader.count("0207"), 1) << c.what;
    }
}

TEST_F(IPassPayment, AWriteErrorIsRecoveredAndTheRecoveryBooked) {
    // 018C is a failed decrement on the card.
    site.reader.failNext("0207", {"018C"});
    fee(100);
    tapUntilReported();
    ASSERT_EQ(site.reader.count("0208"), 1);
    const auto& sent = site.reader.requests();
    const auto deduct = *std::find_if(sent.begin(), sent.end(),
                                      [](const auto& r) { return r.rfind("0207", 0) == 0; });
    const auto recovery = *std::find_if(sent.begin(), sent.end(),
                                        [](const auto& r) { return r.rfind("0208", 0) == 0; });
    // The same card block and amount; the time is fresh.
    EXPECT_EQ(recovery.substr(6, 36), deduct.substr(6, 36));
    EXPECT_EQ(site.reader.card().balance, 400);
    EXPECT_EQ(sc()["frm_Touch.Label11"].caption(), "回復成功");
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "100");
    EXPECT_EQ(sc()["Lab_NeedPay"].caption(), "0");
    EXPECT_EQ(reports(), std::vector<std::string>{"PayInfoIPass?P77?0?0?0?1?0?一卡通1?100?OK"});
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(st().gCardPaid);
}

TEST_F(IPassPayment, TheLockShowsItsResultAndEndsThePayment) {
    blacklistAnswer = "1";
    fee(100);
    site.reader.holdCard(kCard);
    for (int t = 0; site.reader.count("000A") == 0 && t < 10000; t += 10) site.loop().advance(10);
    site.loop().advance(200);
    EXPECT_EQ(sc()["frm_Touch.Label11"].caption(), "鎖卡成功");
    EXPECT_LE(st().gCoinTimeLeft, 1);
}

TEST_F(IPassPayment, AnUnansweredBlacklistQueryGoesBackToPolling) {
    answerBlacklist = false;
    fee(100);
    site.reader.holdCard(kCard);
    site.loop().advance(4500);
    EXPECT_EQ(site.reader.count("0206"), 0);
    EXPECT_EQ(sc()["frm_Touch.Label11"].caption(), "等待感應");
    EXPECT_TRUE(sc()["frm_Touch.Command4"].enabled());
    EXPECT_TRUE(site.ipass().Timer18().enabled());
    // The next tap asks again.
    site.loop().advance(2000);
    EXPECT_GE(site.server.messagesStartingWith("CheckIPassBLUser").size(), 2u);
}

TEST_F(IPassPayment, AReadTheCardAsksToLogIsLogged) {
    site.reader.card().readLogFlag = "01";
    fee(100);
    tapUntilReported();
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"A1B2C3D4-B", "0", "0", "0", "0"}));
    EXPECT_EQ(r[1][0], "P77");
}

TEST_F(IPassPayment, AFailedAutoloadWriteIsRecovered) {
    site.reader.card().balance = 20;
    site.reader.failNext("020E", {"018E"});
    fee(150);
    tap();
    ASSERT_EQ(site.reader.count("020F"), 1);
    EXPECT_EQ(site.reader.card().balance, 220);
    EXPECT_TRUE(reports().empty());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0][0], "P77");
}

TEST_F(IPassPayment, AReadInRecoveryShapeOnlyAfterAFailedWrite) {
    // Without a failed write the short shape is a read error.
    site.reader.setRecoveryShapeReads(true);
    fee(100);
    tap(6000);
    EXPECT_EQ(sc()["frm_Touch.Label11"].caption(), "錯誤：其他錯誤");
    EXPECT_EQ(site.reader.count("0207"), 0);
    EXPECT_EQ(site.reader.count("0208"), 0);
}

TEST(IPassRecoveryShape, AfterAFailedWriteTheReadLeadsToRecoveryOrALockInItsForm) {
    struct Case {
        const char* blacklist;
        const char* sent;  // the request that follows the read
    };
    for (const Case& c : {Case{"0", "0208"}, Case{"1", "000A"}}) {
        PaymentSite t;
        t.blacklistAnswer = c.blacklist;
        t.setUp();
        t.site.reader.setRecoveryShapeReads(true);
        t.fee(100);
        t.site.reader.holdCard(kCard);
        // The last status looked up was a failed write, as after a failed deduct.
        t.onBlacklistQuery = [&t] { t.st().gIPassWriteError = true; };
        t.site.loop().advance(8000);
        const auto& sent = t.site.reader.requests();
        const auto it = std::find_if(sent.begin(), sent.end(),
                                     [&](const auto& r) { return r.rfind(c.sent, 0) == 0; });
        ASSERT_NE(it, sent.end()) << c.blacklist;
        if (std::string(c.sent) == "000A") {
            // The poll's card id and 12 zero bytes in place of the card block; reason 91.
            EXPECT_EQ(it->substr(6, 32), std::string(kCard) + std::string(24, '0'));
            EXPECT_EQ(it->substr(46, 2), "91");
        } else {
            EXPECT_EQ(it->substr(38, 4), "6400");  // the amount fixed at the decision: 100
        }
    }
}

TEST(IPassSlips, TheDetailSlipByMode) {
    struct Case {
        const char* mode;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"費用制", {"繳費金額：100", "繳費模式：一卡通扣款"}},
        {"停車費", {}},
    };
    for (const auto& c : cases) {
        PaymentSite t("EInvoiceCom=4\n");
        t.setUp();
        t.fee(100, c.mode);
        t.site.platform.einvoice().calls.clear();
        t.tap(8000);
        EXPECT_EQ(t.site.reader.card().balance, 400) << c.mode;
        const auto& journal = t.site.platform.einvoice();
        if (c.lines.empty()) {
            EXPECT_TRUE(journal.texts().empty()) << c.mode;
        }
        for (const auto& line : c.lines)
            EXPECT_TRUE(journal.printed(line)) << c.mode << ": " << line;
    }
}

TEST(IPassIdle, ACardTappedWhileIdleBecomesTheTypedCode) {
    IPassSite site("EnIPassLoop=1\n");
    site.answerFreeSpace();
    site.signOn();
    site.server.clearMessages();
    site.reader.holdCard(kCard);
    site.loop().advance(3000);
    EXPECT_EQ(site.caption("Lab_InPut"), kCard);
    EXPECT_FALSE(site.ipass().Timer31().enabled());
    EXPECT_EQ(site.server.messagesStartingWith("PayMoney").size(), 1u);
    EXPECT_TRUE(site.server.messagesStartingWith("CheckIPassBLUser").empty());
}

TEST(IPassPaymentClosed, ACardReadAfterItsPaymentClosedIsNotCharged) {
    // A fee the station did not ask for runs out its countdown with nothing paid and goes back
    // to idle, while the card panel still polls: the card then tapped is read, and nothing is
    // charged.
    IPassSite site;
    site.answerFreeSpace();
    site.server.on("CheckIPassBLUser", [](const auto&) {
        return std::vector<std::string>{CarParkServer::command("IPassBLUserRespone", {"0"})};
    });
    site.signOn();
    site.server.send(CarParkServer::command(
        "StartPay", {"P77", "61", "停車費", "30", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    site.loop().advance(45000);
    ASSERT_EQ(site.caption("Lab_ID"), "");
    site.reader.holdCard(kCard);
    site.loop().advance(10000);
    EXPECT_EQ(site.reader.count("0206"), 1);
    EXPECT_EQ(site.reader.count("0207"), 0);
    EXPECT_EQ(site.reader.card().balance, 500);
    EXPECT_EQ(site.caption("frm_Touch.Label11"), "拒絕交易");
}

}  // namespace
}  // namespace ps::test
