// The returns to idle (Timer_ReSet, Timer4, Timer22), the lock releases (Timer10, Timer8), the
// wait for the payment frame (Timer16), the tax-number blink (Timer26) and the hand-over to the
// settings screen (Timer27), all on the simulated clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cash/cash.h"
#include "server/server_link.h"
#include "support/customer_station.h"

namespace ps::test {
namespace {

// Each test builds a station with a known park name. midPayment puts it mid-payment, and runReset
// lets Timer_ReSet fire once on the simulated clock.
class IdleTimers : public ::testing::Test {
  protected:
    IdleTimers() { s.settings().gParkName = "測試停車場"; }
    // A payment in progress with everything the resets clear.
    void midPayment() {
        // Opens a fee for code 1234 with 30 due; Lab_NeedPay2 shows "30" until a reset clears it.
        s.feeStart("1234", "30");
        // Each label is set to "9" so the test can see which ones a reset empties and which it
        // leaves alone.
        for (const char* l : {"Lab_LogInT", "Lab_LogInTH", "Label9", "Lab_Rebate", "Label33",
                              "Lab_Discount", "Label74", "Lab_TWPay_Money"}) {
            s.ctl(l).setCaption("9");
        }
        s.ctl("Lab_InPut").setCaption("1234");
        s.st().gIsPaying = true;
        s.st().gAskReceipt = true;
        s.ctl("Frame1").setVisible(true);
        s.ctl("Image3").setVisible(true);
    }
    void runReset() {
        s.ui().Timer_ReSet().setEnabled(true);
        // 10000 is one full Timer_ReSet interval, so exactly one tick runs.
        s.advance(10000);
    }
    CustomerStation s;
};

TEST_F(IdleTimers, TimerReSetReturnsToIdle) {
    midPayment();
    // mCoinStop starts false so the reset can be seen to stop the coins.
    s->cash().mCoinStop = false;
    s.st().gCardReaderBusy = true;
    runReset();
    for (const char* l : {"Lab_ID", "Lab_LogInT", "Lab_LogInTH", "Lab_Mode", "Lab_Pay",
                          "Lab_NeedPay", "Lab_NeedPay2", "Label9", "Lab_Rebate", "Label33",
                          "Lab_Discount", "Label74", "Lab_TWPay_Money", "Lab_InPut"}) {
        EXPECT_EQ(s.caption(l), "") << l;
    }
    EXPECT_EQ(s.ctl("Lab_ID").tag(), "");
    // The welcome line with the park name, then the code prompt, joined by CR LF.
    EXPECT_EQ(s.caption("Lab_Message"), "歡迎光臨測試停車場\r\n請輸入您要繳費的代碼");
    // The console says so, with the message line.
    ASSERT_FALSE(s.platform.console().empty());
    // The console line is the message with CR LF written as " / ".
    EXPECT_EQ(s.platform.console().back(),
              "back at idle: 歡迎光臨測試停車場 / 請輸入您要繳費的代碼");
    EXPECT_FALSE(s.st().gPaySession || s.st().Lock || s.st().gIsPaying || s.st().gAskReceipt);
    EXPECT_FALSE(s.st().gCardReaderBusy);
    EXPECT_TRUE(s->cash().mCoinStop);
    EXPECT_FALSE(s.ctl("Frame1").visible());
    // The hidden Frame1 is also moved back to top 960.
    EXPECT_EQ(s.ctl("Frame1").top(), 960);
    EXPECT_TRUE(s.ctl("Picture2").visible());
    EXPECT_FALSE(s.ctl("Image3").visible());
    EXPECT_FALSE(s.ui().Timer_ReSet().enabled());
}

TEST_F(IdleTimers, TimerReSetLayouts) {
    struct Case {
        uint8_t single, mixed, flash, touch;
        bool spaceShown;
        const char *message, *title;
    };
    const Case cases[] = {
        // The layout's reset shows the prompt already; it is not added a second time.
        {1, 0, 0, 0, true, "歡迎光臨測試停車場\r\n請輸入您要繳費的車位編號", "車位編號"},
        {0, 1, 0, 0, false, "歡迎光臨測試停車場\r\n請輸入您要繳費的代碼", "繳費代碼"},
        // Without a space-number layout the title keeps its layout text.
        {0, 0, 0, 0, false, "歡迎光臨測試停車場\r\n請輸入您要繳費的代碼", "繳費代碼"},
        {0, 0, 1, 0, false, "歡迎光臨測試停車場\r\n請輸入您要繳費的代碼", "繳費代碼"},
        {0, 0, 1, 1, false, "歡迎光臨測試停車場\r\n請輸入您要繳費的代碼(開始輸入請按此處)",
         "繳費代碼"},
    };
    // A new station per row keeps one layout's flags from leaking into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CustomerStation t;
        t.settings().gParkName = "測試停車場";
        t.settings().gEnSingleOBO = c.single;
        t.settings().gEnMutileOBO = c.mixed;
        t.settings().gFlash = c.flash;
        t.settings().gEnTouch = c.touch;
        // Background names are set so Picture1 can be checked against the second or fourth entry.
        t.st().gBGPic = {"Left_OBO.jpg", "OBO_R.jpg", "Left_900.jpg", "Money_R.jpg"};
        t.ctl("Lab_OBO_Input").setCaption("12");
        t.ui().Timer_ReSet().setEnabled(true);
        t.advance(10000);
        EXPECT_EQ(t.caption("Lab_Message"), c.message);
        EXPECT_EQ(t.caption("Label75"), c.title);
        EXPECT_EQ(t.ctl("Lab_OBO_Input").visible(), c.spaceShown);
        EXPECT_EQ(t.caption("Lab_OBO_Input"), "");
        // Picture1 and the input box position are checked only for the single and mixed
        // space-number layouts.
        if (c.single || c.mixed) {
            EXPECT_EQ(t.ctl("Picture1").picture(), c.spaceShown ? "OBO_R.jpg" : "Money_R.jpg");
            EXPECT_EQ(t.ctl("Lab_OBO_Input").left(), 252);
        }
    }
}

TEST_F(IdleTimers, AnOutstandingQueryPostponesTheResetByOneInterval) {
    midPayment();
    s.st().gQuerySent = true;
    // The tick that finds a query outstanding only clears gQuerySent and stays enabled. The due 30
    // survives until the next 10000.
    runReset();
    EXPECT_FALSE(s.st().gQuerySent);
    EXPECT_EQ(s.caption("Lab_NeedPay2"), "30");
    EXPECT_TRUE(s.ui().Timer_ReSet().enabled());
    s.advance(10000);
    EXPECT_EQ(s.caption("Lab_NeedPay2"), "");
}

TEST_F(IdleTimers, TheRecordingStopMarkerIsMadeOnlyWhenMissing) {
    const auto folder = s->path("PayVideo/Video");
    const auto marker = folder / "stop.txt";
    s.settings().gEnPayRecord = 1;
    // gEnPayRecord is on but PayVideo/Video does not exist, so no marker is made.
    runReset();  // no recorder folder: nothing made
    EXPECT_FALSE(std::filesystem::exists(marker));

    std::filesystem::create_directories(folder);
    runReset();
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::ofstream(marker) << "kept";
    runReset();
    // Four bytes is "kept": a marker already there is not rewritten.
    EXPECT_EQ(std::filesystem::file_size(marker), 4u);

    std::filesystem::remove(marker);
    s.settings().gEnPayRecord = 0;
    // With recording off, a missing marker is not made even though the folder exists.
    runReset();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(IdleTimers, TheIdlePageOrTheIdlePicture) {
    runReset();
    // With no index.htm, the browser stays hidden and empty.
    EXPECT_FALSE(s.ctl("WebBrowser1").visible());
    EXPECT_EQ(s.caption("WebBrowser1"), "");

    std::ofstream(s->path("index.htm")) << "<html><body>歡迎</body></html>";
    runReset();
    EXPECT_TRUE(s.ctl("WebBrowser1").visible());
    EXPECT_EQ(s.caption("WebBrowser1"), s->path("index.htm").string());

    // With gEnGif on, the idle page gives way to gif/Metal_Main.gif in PictureG1, even with
    // index.htm present.
    s.settings().gEnGif = 1;
    s.ctl("WebBrowser1").setVisible(false);
    runReset();
    EXPECT_FALSE(s.ctl("WebBrowser1").visible());
    EXPECT_EQ(s.ctl("PictureG1").picture(), s->path("gif/Metal_Main.gif").string());
}

TEST_F(IdleTimers, TheCardPanelOfTheTouchScreenCloses) {
    s.ctl("frm_Touch.Picture2").setVisible(true);
    s.ctl("frm_Touch.Label8").setCaption("30");
    s.ctl("frm_Touch.WebBrowser1").setTop(20000);
    runReset();
    EXPECT_FALSE(s.ctl("frm_Touch.Picture2").visible());
    EXPECT_EQ(s.caption("frm_Touch.Label8"), "");
    // The reset also moves the touch screen's browser back to top 0.
    EXPECT_EQ(s.ctl("frm_Touch.WebBrowser1").top(), 0);
}

TEST_F(IdleTimers, Timer4ReturnsToIdleWithoutTheLayout) {
    midPayment();
    s.settings().gEnMutileOBO = 1;
    s.ctl("Lab_OBO_Input").setVisible(true);  // toggled to the space-number layout
    s.ctl("Lab_Message").setCaption("主機連線有錯誤\r\n請您稍待一會兒再試一次");
    s.st().gQuerySent = true;
    s.ui().Timer4().setEnabled(true);
    // Timer4's first 5000 tick only clears gQuerySent, so the due 30 is still shown.
    s.advance(5000);
    EXPECT_EQ(s.caption("Lab_NeedPay2"), "30");  // first tick only clears the query flag
    // This Timer_ReSet would fire at 10000 from now. Timer4's second tick at 5000 turns it off
    // first.
    s.ui().Timer_ReSet().setEnabled(true);       // a message in between
    s.advance(5000);
    // Timer4 keeps the message on screen and appends the prompt of the space-number layout still
    // shown, instead of redrawing the layout.
    EXPECT_EQ(s.caption("Lab_Message"),
              "主機連線有錯誤\r\n請您稍待一會兒再試一次\r\n請輸入您要繳費的車位編號");
    ASSERT_FALSE(s.platform.console().empty());
    EXPECT_EQ(s.platform.console().back(),
              "back at idle: 主機連線有錯誤 / 請您稍待一會兒再試一次 / 請輸入您要繳費的車位編號");
    EXPECT_TRUE(s.ctl("Lab_OBO_Input").visible());
    EXPECT_EQ(s.caption("Lab_NeedPay2"), "");
    EXPECT_EQ(s.caption("Lab_ID"), "");
    // Unlike Timer_ReSet, Timer4 leaves Lab_TWPay_Money as it was.
    EXPECT_EQ(s.caption("Lab_TWPay_Money"), "9");
    EXPECT_FALSE(s.ui().Timer_ReSet().enabled());
    EXPECT_FALSE(s.ui().Timer4().enabled());
    EXPECT_FALSE(s.st().gPaySession || s.st().Lock || s.st().gIsPaying || s.st().gAskReceipt);
}

TEST_F(IdleTimers, TheLocksAreReleased) {
    s.st().gEnterLock = s.st().gEnterLock2 = s.st().Lock = true;
    s.ui().Timer10().setEnabled(true);
    s.ui().Timer8().setEnabled(true);
    // By 2000, Timer8 has released gEnterLock2 and stopped; Timer10 has not yet fired.
    s.advance(2000);
    EXPECT_FALSE(s.st().gEnterLock2);
    EXPECT_TRUE(s.st().gEnterLock);
    EXPECT_FALSE(s.ui().Timer8().enabled());
    // Within the next 1000, Timer10 releases gEnterLock and Lock and stops.
    s.advance(1000);
    EXPECT_FALSE(s.st().gEnterLock);
    EXPECT_FALSE(s.st().Lock);
    EXPECT_FALSE(s.ui().Timer10().enabled());
}

TEST_F(IdleTimers, Timer16WaitsForTheFullAmount) {
    s.ctl("Lab_Mode").setCaption("臨停");
    // Due and paid are compared as numbers: "100.0" due is met by "100" paid.
    s.ctl("Lab_NeedPay2").setCaption("100.0");
    s.ctl("Lab_Pay").setCaption("50");
    s.ui().Timer16().setEnabled(true);
    // Three ticks with 50 of 100 paid: no frame, and Timer16 keeps waiting.
    s.advance(3000);
    EXPECT_FALSE(s.ctl("Frame2").visible());
    EXPECT_TRUE(s.ui().Timer16().enabled());
    s.ctl("Lab_Pay").setCaption("100");
    s.advance(1000);
    EXPECT_TRUE(s.ctl("Frame2").visible());
    // Label30 takes Lab_Pay's caption when the frame comes up.
    EXPECT_EQ(s.caption("Label30"), "100");
    EXPECT_FALSE(s.ui().Timer16().enabled());
}

TEST_F(IdleTimers, Timer16ByMode) {
    struct Case {
        const char* mode;
        uint8_t memberInvoice;
        bool cardPaid;
        const char* pay;
        bool frame;
    };
    // A monthly fee shows the frame only with gEnMemberPrintInvoice. The fee mode and an empty
    // mode never show it. A temporary stay with gCardPaid shows it with 20 of 100 paid.
    const Case cases[] = {
        {"月租制", 0, false, "100", false}, {"月租制", 1, false, "100", true},
        {"費用制", 1, false, "100", false}, {"", 0, false, "100", false},
        {"臨停", 0, true, "20", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.pay);
        CustomerStation t;
        t.settings().gEnMemberPrintInvoice = c.memberInvoice;
        t.st().gCardPaid = c.cardPaid;
        t.ctl("Lab_Mode").setCaption(c.mode);
        t.ctl("Lab_NeedPay2").setCaption("100");
        t.ctl("Lab_Pay").setCaption(c.pay);
        t.ui().Timer16().setEnabled(true);
        t.advance(1000);
        EXPECT_EQ(t.ctl("Frame2").visible(), c.frame);
        // Label30 copies Lab_Pay on the tick whether or not the frame comes up.
        EXPECT_EQ(t.caption("Label30"), c.pay);
        EXPECT_EQ(t.ui().Timer16().enabled(), !c.frame);
    }
}

TEST_F(IdleTimers, AWaitingTimer16DiesWithItsTransaction) {
    auto& gate = s.platform.serial().plug(6);
    s->server().MSComm6().setCommPort(6);
    ASSERT_TRUE(s->server().MSComm6().open());
    ASSERT_TRUE(s->server().ReconnectBeforeSend(s->server().Winsock1(), 1.0));
    // A payment result with money still owing leaves Timer16 waiting. The payment was reported
    // (its report took the tag and closed the cash payment) before the car park answered.
    s.feeStart("AAA", "100");
    s.ctl("Lab_Pay").setCaption("50");
    // The empty tag and the closed pay session stand for a payment that was already reported.
    s.ctl("Lab_ID").setTag("");
    s.st().gPaySession = false;
    s.ui().Timer16().setEnabled(true);
    s.ui().ShowMessage("您尚有50元");
    // Within the 10000 the station is back at idle, and the return must also stop the waiting
    // Timer16.
    s.advance(10000);  // back to idle
    EXPECT_FALSE(s.ui().Timer16().enabled());

    // The next car pays in full before its own result arrives: no frame, no exit yet.
    s.feeStart("BBB", "60");
    s.ctl("Lab_Pay").setCaption("60");
    s.advance(3000);
    // Had Timer16 survived, car BBB's full 60 would bring up the frame, send LogOut and pulse the
    // gate.
    EXPECT_FALSE(s.ctl("Frame2").visible());
    EXPECT_TRUE(s.server.messagesStartingWith("LogOut?").empty());
    // The port was opened without raising RTS, so any gate activity would be the first entry.
    EXPECT_TRUE(gate.rtsHistory().empty());
}

TEST_F(IdleTimers, Timer4AlsoEndsTheWaitForTheFrame) {
    s.ui().Timer16().setEnabled(true);
    s.ui().Timer4().setEnabled(true);
    // Timer4's tick at 5000 ends the frame wait as well.
    s.advance(5000);
    EXPECT_FALSE(s.ui().Timer16().enabled());
}

TEST_F(IdleTimers, Timer26BlinksTheTaxNumberWarningTwelveTimes) {
    s.ui().mInvBlinkCount = 0;
    s.ui().Timer26().setEnabled(true);
    std::string seen;
    for (int tick = 0; tick < 12; ++tick) {
        s.advance(500);
        // Each 500 tick toggles Label85: X for shown, - for blank.
        seen += s.caption("Label85").empty() ? '-' : 'X';
    }
    EXPECT_EQ(seen, "X-X-X-X-X-X-");
    // After twelve ticks, six shown and six blank, Timer26 stops with Label85 blank; another 2000
    // changes nothing.
    EXPECT_FALSE(s.ui().Timer26().enabled());
    s.advance(2000);
    EXPECT_EQ(s.caption("Label85"), "");
}

TEST_F(IdleTimers, Timer27HandsTheScreenToTheSettingsScreen) {
    s.ui().Timer27().setEnabled(true);
    // One 500 tick shows frmIni and turns Timer27 off, so the hand-over runs once.
    s.advance(500);
    EXPECT_FALSE(s.ui().Timer27().enabled());
    EXPECT_TRUE(s.ctl("frmIni").visible());
}

}  // namespace
}  // namespace ps::test
