// The plus key's layout toggle and the letter-Q fixed-discount key.
#include <gtest/gtest.h>

#include "cash/cash.h"
#include "support/acceptor_log.h"
#include "support/customer_station.h"

namespace ps::test {
namespace {

// Key code that the tests pass to key() for the plus key; in this file it toggles the layout.
constexpr int16_t kPlus = 107;
// Key code for the letter-Q fixed-discount key.
constexpr int16_t kLetterQ = 81;

// With gEnMutileOBO set to 1, the first plus shows the space-number input Lab_OBO_Input and clears
// the "12" typed on Lab_InPut. It relabels Label75 and writes a welcome built from gParkName to
// the message line. The second plus returns every one of these to the code layout.
TEST(LayoutToggle, PlusSwitchesBetweenTheTwoLayoutsAndBack) {
    CustomerStation s;
    s.settings().gEnMutileOBO = 1;
    s.settings().gParkName = "北門站";
    s.typeTop("12");
    s.key(kPlus);
    EXPECT_TRUE(s.ctl("Lab_OBO_Input").visible());
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_EQ(s.caption("Label75"), "車位編號");
    EXPECT_EQ(s.caption("Lab_Message"), "歡迎光臨北門站\r\n請輸入您要繳費的車位編號");
    s.key(kPlus);
    EXPECT_FALSE(s.ctl("Lab_OBO_Input").visible());
    EXPECT_EQ(s.caption("Label75"), "繳費代碼");
    EXPECT_EQ(s.caption("Lab_Message"), "歡迎光臨北門站\r\n請輸入您要繳費的代碼");
}

// Each case starts from the mixed layout and breaks one condition: the setting off, a fee showing
// in Lab_NeedPay2, or Lock set. The plus then neither shows the space input nor writes a message.
TEST(LayoutToggle, NoToggleWithoutTheMixedLayoutWhileAFeeShowsOrWhileLocked) {
    const std::function<void(CustomerStation&)> cases[] = {
        [](CustomerStation& s) { s.settings().gEnMutileOBO = 0; },
        [](CustomerStation& s) { s.ctl("Lab_NeedPay2").setCaption("30"); },
        [](CustomerStation& s) { s.st().Lock = true; },
    };
    // Each case gets a fresh station, so no setup carries over into the next case.
    for (const auto& setup : cases) {
        CustomerStation s;
        s.settings().gEnMutileOBO = 1;
        setup(s);
        s.key(kPlus);
        EXPECT_FALSE(s.ctl("Lab_OBO_Input").visible());
        EXPECT_EQ(s.caption("Lab_Message"), "");
    }
}

// Plugs simulated devices on COM 1 and 2 and opens the cash unit's MSComm1 and MSComm5 on them, to
// match gCoinCom and gCoinCom2. gCoinTime 90 is the value the discount key puts back into
// gCoinTimeLeft.
struct DiscountStation : CustomerStation {
    SimSerialDevice& acceptor10 = platform.serial().plug(1);
    SimSerialDevice& acceptor50 = platform.serial().plug(2);
    DiscountStation() {
        settings().gCoinCom = 1;
        settings().gCoinCom2 = 2;
        settings().gCoinTime = 90;
        open(station->cash().MSComm1(), 1);
        open(station->cash().MSComm5(), 2);
    }
    // ASSERT_TRUE inside a void helper returns only from the helper, so the constructor carries on
    // even when a port fails to open.
    static void open(SerialPort& p, int com) {
        p.setCommPort(com);
        ASSERT_TRUE(p.open());
    }
};

// Builds a running payment: code 1234 entered, a fee of 100, Timer2 running and 12 seconds left.
// It then clears the acceptor writes and the server messages, so only the key's own effects are
// checked.
TEST(FixedDiscountKey, ClosesTheIntakeReportsTheDiscountAndAsksAgain) {
    DiscountStation s;
    s.typeTop("1234");
    s.enter();
    s.advance(500);
    s.feeStart("1234", "100");
    s->cash().Timer2().setEnabled(true);
    s.st().gCoinTimeLeft = 12;
    s.acceptor10.clearWrites();
    s.server.clearMessages();

    s.key(kLetterQ);
    // The short advance lets the sends queued by the key go out before the checks.
    s.advance(10);
    EXPECT_FALSE(s->cash().Timer2().enabled());
    EXPECT_TRUE(s->cash().mCoinStop);
    // Both acceptors receive the same framed command, so the intake closes on each of them.
    EXPECT_EQ(s.acceptor10.written(),
              "\x02"
              "92\x03");
    EXPECT_EQ(s.acceptor50.written(),
              "\x02"
              "92\x03");
    // The left time goes from 12 back up to gCoinTime, 90, which opens the intake window again.
    EXPECT_EQ(s.st().gCoinTimeLeft, 90);
    EXPECT_EQ(s.caption("Lab_InPut"), "1234");
    const auto& m = s.server.messages();
    ASSERT_FALSE(m.empty());
    // The last message reports the payment of code 1234 as closed.
    EXPECT_EQ(m.back(), "PayMoney?1234?1?OK");
    const auto discount = s.server.messagesStartingWith("PayInfo3?");
    ASSERT_EQ(discount.size(), 1u);
    EXPECT_NE(discount[0].find("?1?ABCDEFGH?10001?"), std::string::npos) << discount[0];
}

// gCoinHoldOff of 2 stands for a coin that came in moments ago. The key then only trims " 5678 "
// into mLastInput, replacing "OLD". Timer2, the acceptor and the server are left untouched.
TEST(FixedDiscountKey, WithinThreeSecondsOfACoinOnlyTheCodeIsKept) {
    DiscountStation s;
    s.feeStart("1234", "100");
    s->cash().Timer2().setEnabled(true);
    s.st().gCoinHoldOff = 2;
    s.st().mLastInput = "OLD";
    s.ctl("Lab_InPut").setCaption(" 5678 ");
    s.key(kLetterQ);
    s.advance(10);
    EXPECT_EQ(s.st().mLastInput, "5678");
    EXPECT_TRUE(s->cash().Timer2().enabled());
    EXPECT_EQ(s.acceptor10.written(), "");
    EXPECT_TRUE(s.server.messages().empty());
}

// The key switches the changer or NRI validator off before the note validator, whichever kind it
// is: the changer takes no coins through the single-byte validator's wait. Acceptor 1 shares its
// sender with the changer, so with it fitted the changer is told twice.
TEST(FixedDiscountKey, SwitchesTheNoteValidatorOffLastOnEverySite) {
    // Each row pairs a fitted configuration with the first commands the acceptor log must record.
    // In the last row, coin acceptors on COM1 to COM3 are fitted too, so COM1 is told twice around
    // the changer.
    const AcceptorOrder rows[] = {
        {{"changer and single-byte validator", true}, {kChangerOff, kNotesAccept, kNotesInhibit}},
        {{"changer and framed validator", true, false, true}, {kChangerOff, kFramedNotesOff}},
        {{"NRI and single-byte validator"}, {"NRI off", kNotesAccept, kNotesInhibit}},
        {{"NRI and framed validator", false, false, true}, {"NRI off", kFramedNotesOff}},
        {{"coin acceptors, changer and single-byte validator", true, true},
         {"COM1 92", kChangerOff, "COM2 92", "COM3 92", "COM1 92", kChangerOff, kNotesAccept,
          kNotesInhibit}},
    };
    for (const AcceptorOrder& r : rows) {
        SCOPED_TRACE(r.fit.name);
        // Starts a payment for code "Q1" on that fit; the ASSERT makes sure money is wanted before
        // the key is pressed.
        PaymentOnFit p(r.fit, "Q1");
        ASSERT_TRUE(p.site.cash().WantsMoneyTaken());
        // Form_KeyDown is called directly with these named locals for the key code and the shift
        // state.
        int16_t key = kLetterQ, shift = 0;
        p.site.st->ui().Form_KeyDown(key, shift);
        // The key's wait lets the note validator's off between payments follow its walk.
        EXPECT_EQ(p.log->first(r.told.size()), r.told);
        // After 100 ms, exactly one discount report and one closing PayMoney for Q1 must have been
        // sent.
        p.site.advance(100);
        EXPECT_EQ(p.site.sent("PayInfo3?").size(), 1u);
        EXPECT_EQ(p.site.sent("PayMoney?"), std::vector<std::string>{"PayMoney?Q1?1?OK"});
    }
}

}  // namespace
}  // namespace ps::test
