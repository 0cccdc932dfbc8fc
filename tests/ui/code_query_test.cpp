// Enter: the guards in front of the fee query, the "PayMoney?" message itself and the
// too-short path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cash/cash.h"
#include "support/customer_station.h"
#include "tickets/tickets.h"

namespace ps::test {
namespace {

class CodeQuery : public ::testing::Test {
  protected:
    // Voice is on throughout, so the too-short path plays its file.
    CodeQuery() { s.settings().gEnVoice = 1; }
    std::vector<std::string> queries() { return s.server.messagesStartingWith("PayMoney?"); }
    CustomerStation s;
};

TEST_F(CodeQuery, TheMessageCarriesTheCodeTheMachineAndForStationCodesTheStationId) {
    struct Case {
        const char* input;
        int16_t machine;
        const char* stationId;
        const char* sent;
    };
    // The station id goes only with a 10-character code starting with 0: 0123456789 gets ?ABC,
    // while 1123456789, the 9-digit 012345678 and the blank-led ' 012345678' do not. Blanks count
    // toward the minimum length, so ' 12 ', four characters long, is sent as 12.
    const Case cases[] = {
        {"1234", 1, "ZKW001", "PayMoney?1234?1?OK"},
        {"0123456789", 3, "ABC", "PayMoney?0123456789?3?ABC?OK"},
        {"1123456789", 3, "ABC", "PayMoney?1123456789?3?OK"},
        {"012345678", 3, "ABC", "PayMoney?012345678?3?OK"},
        // Measured with its blanks, sent without them.
        {" 1234 ", 2, "ABC", "PayMoney?1234?2?OK"},
        {" 12 ", 2, "ABC", "PayMoney?12?2?OK"},
        {" 012345678", 2, "ABC", "PayMoney?012345678?2?OK"},
        {"UND073", 1, "ABC", "PayMoney?UND073?1?OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        CustomerStation t;
        t.settings().gMachineID = c.machine;
        t.settings().gStationID = c.stationId;
        t.ctl("Lab_InPut").setCaption(c.input);
        t.enter();
        // 10 ms lets the message reach the simulated server.
        t.advance(10);
        EXPECT_EQ(t.server.messages(), std::vector<std::string>{c.sent});
    }
}

TEST_F(CodeQuery, AQueryLocksTheKeypadAndWaitsForTheAnswer) {
    s.typeTop("1234");
    s.st().gAskReceipt = true;
    s.enter();
    EXPECT_EQ(queries().size(), 1u);
    EXPECT_EQ(s.caption("Lab_ID"), "1234");
    EXPECT_EQ(s.caption("Label_ID_Temp"), "1234");
    // The code the Q key asks again is only its own (or a token's or a discount card's).
    EXPECT_EQ(s.st().mLastInput, "");
    EXPECT_TRUE(s.st().Lock);
    EXPECT_TRUE(s.st().gQuerySent);
    EXPECT_TRUE(s.st().gPaySession);
    EXPECT_EQ(s.st().gPayCode, "");
    EXPECT_TRUE(s.ui().Timer4().enabled());
    EXPECT_FALSE(s.st().gAskReceipt);
    // The keypad is locked while the query is out.
    s.typeTop("9");
    EXPECT_EQ(s.caption("Lab_InPut"), "1234");
    // With no answer, the keypad unlocks within 3 s of virtual time.
    s.advance(3000);
    EXPECT_FALSE(s.st().Lock);
}

TEST_F(CodeQuery, TooShortCodesAreNotSent) {
    // The voice file must exist; both the platform's play list and the MCI command string are
    // checked.
    std::filesystem::create_directory(s->path("Voice"));
    const std::string voice = s->path("Voice/2.mp3").string();
    std::ofstream(voice) << "ID3";
    s.typeTop("123");
    s.enter();
    s.advance(10);
    EXPECT_TRUE(queries().empty());
    EXPECT_EQ(s.caption("Lab_Message"), "您輸入的代碼太短   請重新輸入 ");
    EXPECT_EQ(s.platform.audio().played(), std::vector<std::string>{voice});
    EXPECT_EQ(s.ui().mciCommands().back(), "play " + voice);
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    // The refusal clears the input but leaves the keypad locked.
    EXPECT_TRUE(s.st().Lock);
}

TEST_F(CodeQuery, AnEmptyEnterShowsNothingAndLocksForThreeSeconds) {
    s.ctl("Lab_Message").setCaption("welcome");
    s.enter();
    EXPECT_EQ(s.caption("Lab_Message"), "welcome");
    EXPECT_TRUE(s.ui().mciCommands().empty());
    EXPECT_TRUE(s.st().Lock);
    EXPECT_TRUE(s.st().gEnterLock);
    // The lock lasts about three seconds: still set at 2900 ms and gone by 3100 ms.
    s.advance(2900);
    EXPECT_TRUE(s.st().gEnterLock);
    s.advance(200);
    EXPECT_FALSE(s.st().gEnterLock);
    EXPECT_FALSE(s.st().Lock);
}

TEST_F(CodeQuery, ATicketInTheSlotGetsAPulseOnATooShortCode) {
    struct Case {
        bool is206, cts, pulse;
    };
    // A pulse goes out when the slot reports a ticket: CTS high without gIs206Sensor, CTS low with
    // it. A pulse raises RTS and starts Timer23.
    for (const Case c : {Case{false, true, true}, Case{false, false, false},
                         Case{true, false, true}, Case{true, true, false}}) {
        CustomerStation t;
        t.settings().gIs206Sensor = c.is206;
        auto& slotEnd = t.platform.serial().plug(4);
        SerialPort& slot = t->tickets().MSComm_M1();
        slot.setCommPort(4);
        ASSERT_TRUE(slot.open());
        slotEnd.setCts(c.cts);
        // 1 ms lets the CTS change reach the opened port before typing; 12 is a too-short code.
        t.advance(1);
        t.typeTop("12");
        t.enter();
        EXPECT_EQ(slot.rts(), c.pulse) << c.is206 << c.cts;
        EXPECT_EQ(t->tickets().Timer23().enabled(), c.pulse);
    }
}

TEST_F(CodeQuery, EnterDuringTheHardwareTestOnlyEndsTheTest) {
    // A running hardware test swallows Enter: its count drops to 0, the code stays, and neither a
    // query nor the Enter lock follows.
    s->cash().Timer_CheckCoinHD().setInterval(1000);
    s->cash().Timer_CheckCoinHD().setEnabled(true);
    s.st().gCheckCoinHDCount = 15;
    s.typeTop("1234");
    s.enter();
    s.advance(10);
    EXPECT_EQ(s.st().gCheckCoinHDCount, 0);
    EXPECT_TRUE(queries().empty());
    EXPECT_EQ(s.caption("Lab_InPut"), "1234");
    EXPECT_FALSE(s.st().gEnterLock);
}

TEST_F(CodeQuery, ThePrinterFaultPictureStopsService) {
    // Picture4 showing stops the query and clears the input and the old Lab_ID, without
    // debouncing.
    s.ctl("Picture4").setVisible(true);
    s.typeTop("1234");
    s.ctl("Lab_ID").setCaption("old");
    s.enter();
    s.advance(10);
    EXPECT_TRUE(queries().empty());
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_EQ(s.caption("Lab_ID"), "");
    EXPECT_FALSE(s.st().gEnterLock);
    EXPECT_FALSE(s.st().Lock);
}

TEST_F(CodeQuery, AKnownDeadLinkClearsTheInputAndStillDebounces) {
    // A link already shown as failed clears input and message without a connect, yet it still
    // starts the Enter debounce.
    s.ctl("Lab_ConnMode").setCaption("連線失敗");
    s.typeTop("1234");
    s.enter();
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_EQ(s.caption("Lab_Message"), "");
    // The link comes back, but Enter stays blocked until Timer10.
    s.ctl("Lab_ConnMode").setCaption("連線中");
    // About 2 s after the first Enter the next one is ignored; about a second later it is sent.
    s.advance(2000);
    s.typeTop("1234");
    s.enter();
    s.advance(10);
    EXPECT_TRUE(queries().empty());
    s.advance(1000);
    s.enter();
    s.advance(10);
    EXPECT_EQ(queries().size(), 1u);
}

TEST_F(CodeQuery, NoLinkShowsTheErrorAndReturnsToIdle) {
    // The connect never reaches the server. After 12 s of virtual time the screen and the session
    // are back to idle.
    s.platform.net().setUnreachable("127.0.0.1", true);
    s.typeTop("1234");
    s.enter();
    EXPECT_EQ(s.caption("Lab_Message"), "主機連線有錯誤\r\n請您稍待一會兒再試一次");
    EXPECT_EQ(s.caption("Lab_ID"), "1234");
    EXPECT_TRUE(s.ui().Timer4().enabled());
    EXPECT_TRUE(s.ui().Timer_ReSet().enabled());
    EXPECT_EQ(s.server.connectionCount(), 0);
    s.advance(12000);
    EXPECT_EQ(s.caption("Lab_ID"), "");
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_FALSE(s.st().Lock);
    EXPECT_FALSE(s.st().gPaySession);
}

TEST_F(CodeQuery, EnterWhileAPaymentIsUnderWayNeverQueries) {
    // With a payment open, no coin hold-off and gIsPaying set, Enter belongs to the cash finish.
    s.feeStart("1234", "30");
    s.st().gIsPaying = true;
    s.st().gCoinHoldOff = 0;
    s.ctl("Lab_InPut").setCaption("1234");
    s.enter();
    s.advance(10);
    EXPECT_TRUE(queries().empty());
}

TEST_F(CodeQuery, EnterRightAfterTheFeeStartSendsNoSecondQuery) {
    s.typeTop("1234");
    s.enter();
    s.advance(10);
    ASSERT_EQ(queries().size(), 1u);
    // The server's "StartPay" opens the payment; a stray Enter (or a code reader) follows.
    s.feeStart("1234", "30");
    // Timer4 is stopped and 3.5 s have passed, so only the open payment, not the Enter lock, can
    // block the second code.
    s.ui().Timer4().setEnabled(false);
    s.advance(3500);
    s.ctl("Lab_InPut").setCaption("5678");
    s.enter();
    s.advance(10);
    EXPECT_EQ(queries().size(), 1u);
    // Lab_ID keeps the first code.
    EXPECT_EQ(s.caption("Lab_ID"), "1234");
}

TEST_F(CodeQuery, TheFeeModeFrameDoesNotStopAQuery) {
    // The frame and the mode caption are no guard.
    s.ctl("Frame2").setVisible(true);
    s.ctl("Lab_Mode").setCaption("費用制");
    s.typeTop("1234");
    s.enter();
    s.advance(10);
    EXPECT_EQ(queries().size(), 1u);
}

TEST_F(CodeQuery, TheServerHearsTheTypedCodeEvenIfAMessageRewritesTheCodeDuringTheReconnect) {
    s.typeTop("1234");
    // A fee start of another transaction handled inside the reconnect wait.
    s.loop().scheduleIn(500, [&] { s.st().gPayCode = "9999"; });
    s.enter();
    s.advance(10);
    EXPECT_EQ(queries(), std::vector<std::string>{"PayMoney?1234?1?OK"});
}

}  // namespace
}  // namespace ps::test
