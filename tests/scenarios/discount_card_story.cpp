// Discount cards in the motorised reader during a payment: a usable card is kept (and locked
// where the site wants it), reported once as a discount, and the fee asked again; a locked card
// is kept without a discount; a foreign or damaged one goes back with its message; a card read
// within the hold-off after a coin waits at the reader and is granted after it.
#include <gtest/gtest.h>

#include "server/server_link.h"
#include "support/acceptor_log.h"
#include "support/ticket_site.h"

namespace ps::test {
namespace {

constexpr const char* kStartPay100 = "StartPay?T100?125?停車費?100?0?1?0?0?2026/01/01 06:00:00";
constexpr std::array<uint8_t, 4> kCardId = {0x0A, 0x1B, 0x2C, 0x3D};
constexpr uint32_t kCode = 0x3039;  // bytes 39 30 00 00: 12345

struct DiscountStory : TicketSite {
    explicit DiscountStory(const std::string& more = "EnAutoLockDiscountCard=1\n")
        : TicketSite("C310com=6\n" + more) {
        s.server.on("PayMoney", [](const auto&) { return std::vector<std::string>{kStartPay100}; });
    }
    // Started, and a payment opened by a typed code: the discount loop polls.
    void openPayment() {
        ASSERT_TRUE(start());
        s.seconds(2);
        s.type("1234\n");
        s.seconds(1);
        ASSERT_EQ(s.caption("Lab_NeedPay2"), "100");
        ASSERT_TRUE(tickets().Timer15().enabled());
    }
    std::shared_ptr<sim::DiscountCard> card(uint32_t hours = 3, uint32_t state = 1) {
        return sim::MakeDiscountCard(kCardId, kSiteDiscountKey, hours, kCode, state);
    }
};

TEST(DiscountCards, AUsableCardIsKeptLockedReportedOnceAndTheFeeAskedAgain) {
    DiscountStory story;
    story.openPayment();
    auto c = story.card();
    ASSERT_TRUE(story.discount.insert(c));
    story.s.seconds(3);
    EXPECT_EQ(story.s.caption("Lab_Message"), "成功折抵 3小時");
    // One discount: the report (the watchdog may send the same report once more while the
    // server has not acknowledged it) and one new fee query.
    const auto reports = story.sent("PayInfo3");
    ASSERT_GE(reports.size(), 1u);
    for (const auto& r : reports) EXPECT_EQ(r, reports[0]);
    EXPECT_NE(reports[0].find("?3?0A1B2C3D?12345?"), std::string::npos) << reports[0];
    // Asked again with the input caption as the fee reply left it.
    EXPECT_EQ(story.sent("PayMoney?"),
              (std::vector<std::string>{"PayMoney?1234?1?OK", "PayMoney?T100?1?OK"}));
    // Kept, and its state block now the lock block.
    ASSERT_EQ(story.discount.retained().size(), 1u);
    const std::array<uint8_t, 16> lock = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0, 0, 0, 0, 0,    0xFF, 0,    0xFF};
    EXPECT_EQ(c->blocks[2], lock);
    EXPECT_EQ(story.tickets().gDiscountCard.CardNo, "0A1B2C3D");
    EXPECT_EQ(story.tickets().gDiscountCard.Code, "12345");
    // The new fee restarts the loop; the same card never counts twice.
    story.s.seconds(10);
    EXPECT_EQ(story.sent("PayMoney?").size(), 2u);
    EXPECT_EQ(story.discount.retained().size(), 1u);
    const size_t reported = story.sent("PayInfo3").size();

    // Back in a later payment (taken out of the machine by the operator): locked.
    story.discount.clearCalls();
    ASSERT_TRUE(story.discount.insert(c));
    story.s.seconds(2);
    EXPECT_EQ(story.s.caption("Lab_Message"), "此折扣卡已遭鎖定並回收");
    EXPECT_EQ(story.discount.retained().size(), 2u);
    EXPECT_EQ(story.sent("PayInfo3").size(), reported);
    EXPECT_EQ(story.sent("PayMoney?").size(), 2u);
}

TEST(DiscountCards, RefusedCardsGoBackWithTheirMessageAndTheLoopGoesOn) {
    struct Case {
        const char* what;
        void (*spoil)(sim::DiscountCard&);
        const char* message;
    };
    const Case cases[] = {
        {"no RF answer", [](sim::DiscountCard& c) { c.rfAnswers = false; },
         "請勿放入非本公司折扣卡"},
        {"foreign key", [](sim::DiscountCard& c) { c.key[0] ^= 1; }, "折扣卡可能已經毀損4"},
        {"block 0", [](sim::DiscountCard& c) { c.unreadableBlock = 0; }, "折扣卡可能已經毀損3"},
        {"block 1", [](sim::DiscountCard& c) { c.unreadableBlock = 1; }, "折扣卡可能已經毀損2"},
        {"block 2", [](sim::DiscountCard& c) { c.unreadableBlock = 2; }, "折扣卡可能已經毀損1"},
        {"hours beyond 32767", [](sim::DiscountCard& c) { c.blocks[0][2] = 1; },
         "折扣卡可能已經毀損3"},
        {"code with bit 31", [](sim::DiscountCard& c) { c.blocks[1][3] = 0x80; },
         "折扣卡可能已經毀損2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiscountStory story;
        story.openPayment();
        auto card = story.card();
        c.spoil(*card);
        ASSERT_TRUE(story.discount.insert(card));
        story.s.seconds(2);
        EXPECT_EQ(story.s.caption("Lab_Message"), c.message);
        EXPECT_EQ(story.discount.ejected().size(), 1u);
        EXPECT_TRUE(story.discount.retained().empty());
        EXPECT_TRUE(story.sent("PayInfo3").empty());
        EXPECT_TRUE(story.tickets().Timer15().enabled());
        EXPECT_EQ(story.tickets().Timer15().interval(), 1000);
    }
}

TEST(DiscountCards, TheCodeIsTheWholeFieldInDecimal) {
    // Codes run past 16 bits: only a code field with bit 31 set is a damaged card.
    const uint32_t codes[] = {32767, 32768, 40000, 0x7FFFFFFF};
    for (uint32_t code : codes) {
        SCOPED_TRACE(code);
        DiscountStory story;
        story.openPayment();
        ASSERT_TRUE(
            story.discount.insert(sim::MakeDiscountCard(kCardId, kSiteDiscountKey, 3, code, 1)));
        story.s.seconds(3);
        EXPECT_EQ(story.s.caption("Lab_Message"), "成功折抵 3小時");
        EXPECT_EQ(story.tickets().gDiscountCard.Code, std::to_string(code));
        const auto reports = story.sent("PayInfo3");
        ASSERT_GE(reports.size(), 1u);
        EXPECT_NE(reports[0].find("?3?0A1B2C3D?" + std::to_string(code) + "?"), std::string::npos)
            << reports[0];
        EXPECT_EQ(story.discount.retained().size(), 1u);
        EXPECT_TRUE(story.discount.ejected().empty());
    }
}

TEST(DiscountCards, ALockedCardIsKeptWithoutADiscount) {
    DiscountStory story;
    story.openPayment();
    ASSERT_TRUE(story.discount.insert(story.card(3, 2)));
    story.s.seconds(2);
    EXPECT_EQ(story.s.caption("Lab_Message"), "此折扣卡已遭鎖定並回收");
    EXPECT_EQ(story.discount.retained().size(), 1u);
    EXPECT_TRUE(story.sent("PayInfo3").empty());
    EXPECT_TRUE(story.tickets().Timer15().enabled());
    EXPECT_EQ(story.s.caption("Lab_NeedPay2"), "100");
}

TEST(DiscountCards, ACardInTheHoldOffAfterACoinWaitsAndIsGrantedAfterIt) {
    DiscountStory story;
    story.openPayment();
    ASSERT_EQ(story.coin10->insert(1), 1);
    story.s.seconds(0.5);
    ASSERT_GT(story.st().gCoinHoldOff, 0);
    auto c = story.card();
    ASSERT_TRUE(story.discount.insert(c));
    story.s.seconds(1.2);
    // Still at the reader, neither kept nor locked.
    EXPECT_TRUE(story.discount.holding());
    EXPECT_EQ(c->blocks[2][0], 1);
    EXPECT_TRUE(story.sent("PayInfo3").empty());
    story.s.seconds(4);
    EXPECT_EQ(story.sent("PayInfo3").size(), 1u);
    EXPECT_EQ(story.discount.retained().size(), 1u);
    EXPECT_EQ(story.s.caption("Lab_Message"), "成功折抵 3小時");
}

TEST(DiscountCards, AFailedLockIsLoggedAndALostFeeQueryShown) {
    DiscountStory story;
    story.openPayment();
    story.discount.setWriteFails(true);
    story.s.server.refuse();
    story.s.server.dropConnections();
    story.s.seconds(0.1);
    ASSERT_TRUE(story.discount.insert(story.card()));
    story.s.seconds(4);
    EXPECT_NE(story.errorLog().find("not locked"), std::string::npos) << story.errorLog();
    EXPECT_NE(story.errorLog().find("PayMoney?T100?1?OK not sent"), std::string::npos);
    EXPECT_EQ(story.s.caption("Lab_Message"), "主機連線有錯誤\r\n請您稍待一會兒再試一次");
    EXPECT_EQ(story.discount.retained().size(), 1u);
}

// A granted card ends the cash intake as the cash finish does: the note validator goes off before
// the changer (acceptor 1 shares the changer's sender, which goes first and again last).
TEST(DiscountCards, AGrantedCardSwitchesTheNoteValidatorOffBeforeTheChanger) {
    DiscountStory story("EnCF7000=1\nCF7000Com=4\nOpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n");
    story.s.platform.serial().plug(4);
    story.s.platform.serial().plug(8);
    story.openPayment();
    AcceptorLog log(story.s.platform, {1, 2, 4, 8});
    ASSERT_TRUE(story.discount.insert(story.card()));
    story.s.seconds(3);
    ASSERT_FALSE(story.sent("PayInfo3").empty());
    const std::vector<std::string> off{"COM1 92",     kChangerOff, "COM2 92",  kNotesAccept,
                                       kNotesInhibit, "COM1 92",   kChangerOff};
    EXPECT_EQ(log.first(off.size()), off);
}

}  // namespace
}  // namespace ps::test
