// The frame of the key handler: what every key does, the operator keys, the input gate and the
// closing step that withdraws the receipt offer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/customer_station.h"
#include "tickets/tickets.h"

namespace ps::test {
namespace {

class KeyStateMachine : public ::testing::Test {
  protected:
    CustomerStation s;
};

TEST_F(KeyStateMachine, EveryKeyResetsTheIdleCountAndEchoesItself) {
    s->server().mIdleCount = 5;
    s.st().Lock = true;
    s.enter();
    EXPECT_EQ(s->server().mIdleCount, 0);
    EXPECT_EQ(s.caption("Label14"), "13 ~ 0\r\nLock = True");

    s->server().mIdleCount = 1;
    s.st().Lock = false;
    s.key(106);
    EXPECT_EQ(s->server().mIdleCount, 0);
    EXPECT_EQ(s.caption("Label14"), "106 ~ 0\r\nLock = False");
}

TEST_F(KeyStateMachine, EscapeQuitsAndNothingAfterItRuns) {
    s.st().gAskReceipt = true;
    s.key(27);
    EXPECT_TRUE(s.st().gQuitProgram);
    // The closing step never ran: the offer is still open.
    EXPECT_TRUE(s.st().gAskReceipt);
}

TEST_F(KeyStateMachine, F9PulsesTheTicketSlotAndThenPassesOn) {
    auto& slotEnd = s.platform.serial().plug(7);
    SerialPort& slot = s->tickets().MSComm_M1();
    slot.setCommPort(7);
    ASSERT_TRUE(slot.open());
    s.st().gAskReceipt = true;

    s.key(120);
    EXPECT_EQ(s.caption("Lab_Message"), "嘗試排除晶片區故障問題");
    EXPECT_FALSE(slot.rts());
    EXPECT_FALSE(s.st().gAskReceipt);  // reached the closing step
    // Raised, held for the two seconds of the wait, lowered.
    const auto& h = slotEnd.rtsHistory();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(h[0].second);
    EXPECT_FALSE(h[1].second);
    EXPECT_GT(h[1].first - h[0].first, 2000);
}

TEST_F(KeyStateMachine, F9WithTheSlotClosedOnlyPassesOn) {
    s.st().gAskReceipt = true;
    s.key(120);
    EXPECT_EQ(s.caption("Lab_Message"), "");
    EXPECT_FALSE(s.st().gAskReceipt);
}

TEST_F(KeyStateMachine, DebugToggleKeys) {
    struct Case {
        int16_t code, shift;
        bool toggles;
    };
    const Case cases[] = {
        {123, 0, true}, {123, 3, true}, {119, 2, true}, {119, 3, false}, {119, 0, false},
    };
    for (const auto& c : cases) {
        CustomerStation t;
        t.st().gAskReceipt = true;
        t.key(c.code, c.shift);
        SCOPED_TRACE(std::to_string(c.code) + " shift " + std::to_string(c.shift));
        EXPECT_EQ(t.st().mDebugMode, c.toggles);
        EXPECT_EQ(t.ctl("List3").visible(), c.toggles);
        // A toggle ends the call; any other key withdraws the receipt offer.
        EXPECT_EQ(t.st().gAskReceipt, c.toggles);
    }
}

TEST_F(KeyStateMachine, F12ShowsAndHidesTheDebugList) {
    s.key(123);
    EXPECT_TRUE(s.ctl("List3").visible());
    EXPECT_EQ(s.caption("Label8"), "開起除錯模式");
    s.key(123);
    EXPECT_FALSE(s.ctl("List3").visible());
    EXPECT_EQ(s.caption("Label8"), "關閉除錯模式");
}

TEST_F(KeyStateMachine, KeysWithoutABranchWithdrawTheReceiptOffer) {
    for (int16_t code : {int16_t{97}, int16_t{111}, int16_t{106}, int16_t{119}, int16_t{200}}) {
        s.st().gAskReceipt = true;
        s.key(code);
        EXPECT_FALSE(s.st().gAskReceipt) << code;
    }
}

TEST_F(KeyStateMachine, ClearWithTheGateClosedChangesNothing) {
    s.ctl("Lab_InPut").setCaption("1234");
    s.ctl("Lab_OBO_Input").setCaption("12");
    s.ctl("Lab_NeedPay2").setCaption("30");
    s.st().gAskReceipt = true;
    s.key(110);
    EXPECT_EQ(s.caption("Lab_InPut"), "1234");
    EXPECT_EQ(s.caption("Lab_OBO_Input"), "12");
    EXPECT_TRUE(s.st().gAskReceipt);  // the call ended at the gate
}

TEST_F(KeyStateMachine, TheMinusKeyOfTheMainKeyboardIsNoReceiptKey) {
    s.st().gAskReceipt = true;
    s.key(189);
    EXPECT_FALSE(s.st().gAskReceipt);
}

TEST_F(KeyStateMachine, TheOperatorPasswordLeavesNoEcho) {
    s.ctl("frm_Touch").setVisible(true);
    s.typePad("8497");
    ASSERT_EQ(s.caption("frm_Touch.Lab_Msg"), "您輸入的號碼是：8497");
    s.key(107);
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_EQ(s.caption("Label14"), "");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "");

    // The code's echo goes; what its branch says (the door contact switched on) stays.
    const std::pair<const char*, const char*> minusCodes[] = {
        {"3851", "磁簧開關偵測機制已啟動"},
        {"2935", ""},
    };
    for (const auto& [code, said] : minusCodes) {
        s.typePad(code);
        ASSERT_EQ(s.caption("frm_Touch.Lab_Msg"), std::string("您輸入的號碼是：") + code);
        s.key(109);
        EXPECT_EQ(s.caption("Lab_InPut"), "") << code;
        EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), said) << code;
    }
}

TEST_F(KeyStateMachine, AnOrdinaryCodeBeforePlusStaysOnTheLine) {
    s.typePad("1234");
    s.key(107);
    EXPECT_EQ(s.caption("Lab_InPut"), "1234");
    EXPECT_EQ(s.caption("Label14"), "107 ~ 0\r\nLock = False");
}

TEST_F(KeyStateMachine, AFailingStepLetsTheNextRun) {
    // A key echo handler that throws stands for any control that fails.
    s->screen().onChange("Label14", Prop::Caption, [] { throw std::runtime_error("label gone"); });
    s.typeTop("5");
    EXPECT_EQ(s.caption("Lab_InPut"), "5");
    EXPECT_TRUE(s.loop().uncaught().empty());
}

}  // namespace
}  // namespace ps::test
