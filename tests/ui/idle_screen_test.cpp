// The payment frame up and down, the gate it opens, the idle prompt table, the layout artwork,
// the picture loader, the idle page and the small click handlers of the main screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "server/server_link.h"
#include "support/customer_station.h"

namespace ps::test {
namespace {

// Each test gets a fresh CustomerStation s. fitGate and connect are opt-in, and the gate tests
// call fitGate first so the port is open before the link comes up.
class IdleScreen : public ::testing::Test {
  protected:
    // A gate relay on COM 6 and a paid transaction whose frame is about to come up.
    SimSerialDevice& fitGate() {
        // The simulated device is plugged in before the port opens, so COM 6 finds a device there;
        // the returned reference lets tests read the RTS history.
        auto& gate = s.platform.serial().plug(6);
        SerialPort& port = s->server().MSComm6();
        port.setCommPort(6);
        EXPECT_TRUE(port.open());
        // Raising RTS here records the resting level as the first history entry, so a gate that
        // never pulsed shows a history of size 1.
        port.setRts(true);
        return gate;
    }
    // The link must come up within the 1.0 limit, or no LogOut can reach the simulated server;
    // ASSERT ends the test on failure.
    void connect() { ASSERT_TRUE(s->server().ReconnectBeforeSend(s->server().Winsock1(), 1.0)); }
    // Only the exit reports are counted. Other server traffic of the station is ignored.
    std::vector<std::string> logOuts() { return s.server.messagesStartingWith("LogOut?"); }
    CustomerStation s;
};

// Even with the gate fitted and the link up, the fee-mode caption keeps Frame2 hidden, sends no
// LogOut and leaves the relay untouched.
TEST_F(IdleScreen, TheFeeModeNeverShowsTheFrame) {
    auto& gate = fitGate();
    connect();
    s.ctl("Lab_Mode").setCaption("費用制");
    s.ui().ShowFrame2(true);
    s.advance(10);
    EXPECT_FALSE(s.ctl("Frame2").visible());
    EXPECT_TRUE(logOuts().empty());
    EXPECT_EQ(gate.rtsHistory().size(), 1u);  // only the resting level
}

// A fee item in Label8's tag makes ShowFrame2(true) hide an already visible Frame2 instead of
// showing it.
TEST_F(IdleScreen, AFeeItemInLabel8TakesTheFrameDownInstead) {
    s.ctl("Frame2").setVisible(true);
    s.ctl("Label8").setTag("洗車");
    s.ui().ShowFrame2(true);
    EXPECT_FALSE(s.ctl("Frame2").visible());
}

// Leftover invoice state from a previous car (tax number, blink count, blink timer, done flag) is
// set first, so the assertions show that ShowFrame2(true) clears each of it.
TEST_F(IdleScreen, TheFrameComesUpReset) {
    s.ctl("Label89").setCaption("/ABC1234");
    s.ctl("Picture6").setVisible(true);
    s.ui().mInvoiceDone = 1;
    s.ui().mInvBlinkCount = 7;
    s.ui().Timer16().setEnabled(true);
    // With only an e-invoice port set and the printer port left at its default, Label86 to Label89
    // are shown.
    s.settings().gEInvoiceCom = 2;
    s.ui().ShowFrame2(true);
    EXPECT_TRUE(s.ctl("Frame2").visible());
    EXPECT_FALSE(s.ctl("Picture6").visible());
    EXPECT_FALSE(s.ui().Timer16().enabled());
    EXPECT_EQ(s.ui().mInvoiceDone, 0);
    EXPECT_EQ(s.ui().mInvBlinkCount, 0);
    EXPECT_EQ(s.caption("Label89"), "");
    EXPECT_FALSE(s.ctl("Label92").visible());
    EXPECT_EQ(s.ctl("Label92").foreColor(), (Rgb{255, 255, 255}));
    for (const char* l : {"Label86", "Label87", "Label88", "Label89"})
        EXPECT_TRUE(s.ctl(l).visible()) << l;

    // A second station adds printer port 1 to e-invoice port 2, and the same four labels stay
    // hidden.
    CustomerStation t;
    t.settings().gEInvoiceCom = 2;
    t.settings().gPrinterCom = 1;
    t.ui().ShowFrame2(true);
    for (const char* l : {"Label86", "Label87", "Label88", "Label89"})
        EXPECT_FALSE(t.ctl(l).visible()) << l;
}

TEST_F(IdleScreen, TheFrameVariantFollowsTheKeypads) {
    struct Case {
        uint8_t touchForm;
        int16_t metal;
        bool touchShown, picture7, picture9;
    };
    // Rows: touch form with no metal keypad shows only Picture7; touch form with the metal keypad
    // on port 3 shows only Picture9; no touch form keeps frm_Touch up, and its Label65 gets the
    // other caption.
    for (const Case c : {Case{1, 0, false, true, false}, Case{1, 3, false, false, true},
                         Case{0, 0, true, false, false}}) {
        CustomerStation t;
        t.settings().gEnTouchForm = c.touchForm;
        t.settings().gMetalCom = c.metal;
        t.ctl("frm_Touch").setVisible(true);
        t.ui().ShowFrame2(true);
        EXPECT_EQ(t.ctl("frm_Touch").visible(), c.touchShown);
        EXPECT_EQ(t.ctl("Picture7").visible(), c.picture7);
        EXPECT_EQ(t.ctl("Picture9").visible(), c.picture9);
        EXPECT_EQ(t.caption("frm_Touch.Label65"), c.touchShown ? "列印" : "確認");
    }
}

// No fitGate, so nothing is on COM 6. The link is up and Lab_ID is set, yet no LogOut goes out.
TEST_F(IdleScreen, WithoutAGateTheFrameSendsNothing) {
    connect();
    s.ctl("Lab_ID").setCaption("1234");
    s.ui().ShowFrame2(true);
    s.advance(10);
    EXPECT_TRUE(logOuts().empty());
}

TEST_F(IdleScreen, TheGateOpensOncePerTransaction) {
    auto& gate = fitGate();
    connect();
    s.ctl("Lab_ID").setCaption("1234");
    s.ui().ShowFrame2(true);
    s.advance(10);
    // Lab_ID's caption goes into the exit report between "LogOut?" and "?OK".
    EXPECT_EQ(logOuts(), std::vector<std::string>{"LogOut?1234?OK"});
    // One low pulse of a second, back to the resting level.
    const auto& h = gate.rtsHistory();
    // The resting high from fitGate, then low, then high again: one pulse.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_FALSE(h[1].second);
    EXPECT_TRUE(h[2].second);
    // The low level must last more than 1000 on the history's clock, the pulse of a second.
    EXPECT_GT(h[2].first - h[1].first, 1000);

    // The payment result and Timer16 bring the frame up again for the same car.
    s.ui().ShowFrame2(true);
    // Down and up again for the same car must neither report nor pulse a second time; the history
    // stays at 3.
    s.ui().ShowFrame2(false);
    s.ui().ShowFrame2(true);
    s.advance(2000);
    EXPECT_EQ(logOuts().size(), 1u);
    EXPECT_EQ(h.size(), 3u);

    // After the return to idle the next car gets its own exit.
    s.ui().OnReturnToIdle();
    s.ui().ShowFrame2(true);
    s.advance(2000);
    EXPECT_EQ(logOuts().size(), 2u);
    EXPECT_EQ(h.size(), 5u);
}

TEST_F(IdleScreen, ASecondCallDuringTheGatePulseOpensNothingMore) {
    auto& gate = fitGate();
    connect();
    s.ctl("Lab_ID").setCaption("1234");
    // The second call lands at 500, inside the pulse the first call started, and adds nothing.
    s.loop().scheduleIn(500, [&] { s.ui().ShowFrame2(true); });
    s.ui().ShowFrame2(true);
    s.advance(2000);
    EXPECT_EQ(logOuts().size(), 1u);
    EXPECT_EQ(gate.rtsHistory().size(), 3u);
}

// No connect(), so the link is down. LogOut is skipped without a reconnect attempt, but the gate
// still pulses.
TEST_F(IdleScreen, TheLinkIsTestedBeforeLogOut) {
    auto& gate = fitGate();
    s.ctl("Lab_ID").setCaption("1234");
    s.ui().ShowFrame2(true);
    s.advance(2000);
    EXPECT_TRUE(logOuts().empty());
    EXPECT_EQ(s.server.connectionCount(), 0);  // no reconnect attempt either
    // The paid driver still gets the gate.
    EXPECT_EQ(gate.rtsHistory().size(), 3u);
    // The failed send raises nothing that escapes the event loop.
    EXPECT_TRUE(s.loop().uncaught().empty());
}

TEST_F(IdleScreen, TakingTheFrameDownAppendsTheIdlePromptOnTheTouchScreen) {
    s.ctl("Lab_Message").setCaption("您已繳清費用");
    s.ctl("Frame2").setVisible(true);
    // Frame2 is hidden while frm_Touch is not visible, so Lab_Message is left as it was.
    s.ui().ShowFrame2(false);
    EXPECT_FALSE(s.ctl("Frame2").visible());
    EXPECT_EQ(s.caption("Lab_Message"), "您已繳清費用");

    s.ctl("frm_Touch").setVisible(true);
    s.ui().ShowFrame2(false);
    // The second call finds the line already ending in the prompt and does not add it again.
    s.ui().ShowFrame2(false);
    // Once: the message line is two lines high.
    EXPECT_EQ(s.caption("Lab_Message"), "您已繳清費用\r\n請輸入您要繳費的代碼");
    // The idle reset ran while the panel was up: the line already holds the prompt.
    s.ctl("Frame2").setVisible(true);
    // Timer_ReSet fires once within the 10000 and rewrites Lab_Message with the prompt already at
    // its end. Hiding the frame afterwards must keep it unchanged.
    s.ui().Timer_ReSet().setEnabled(true);
    s.advance(10000);
    const std::string idle = s.caption("Lab_Message");
    ASSERT_TRUE(idle.ends_with("\r\n請輸入您要繳費的代碼")) << idle;
    s.ui().ShowFrame2(false);
    EXPECT_EQ(s.caption("Lab_Message"), idle);
    EXPECT_EQ(s.caption("frm_Touch.Label65"), "確認");
    EXPECT_TRUE(s.ctl("frm_Touch.Label65").visible());

    // With gEwtk3000Com at 3, hiding the frame appends nothing to "x".
    s.settings().gEwtk3000Com = 3;
    s.ctl("Lab_Message").setCaption("x");
    s.ui().ShowFrame2(false);
    EXPECT_EQ(s.caption("Lab_Message"), "x");
}

TEST_F(IdleScreen, IdlePromptTable) {
    struct Case {
        uint8_t ewtk;
        int16_t slot, tap;
        bool spaceLayout;
        const char* prompt;
    };
    // Columns are ewtk port, coin slot setting, tap reader port, space layout shown, and the
    // expected prompt. With the tap reader on 2, the layout does not matter. Without a reader, the
    // layout picks the space-number or the code prompt. The last three rows give an empty prompt.
    const Case cases[] = {
        {0, 0, 2, false, "請感應您的進場晶片"},
        {0, 0, 2, true, "請感應您的進場晶片"},
        {0, 0, 0, true, "請輸入您要繳費的車位編號"},
        {0, 0, 0, false, "請輸入您要繳費的代碼"},
        {1, 0, 2, false, "請插入您的進場晶片卡"},
        {0, 1, 0, false, "請投入您的進場晶片卡"},
        {1, 1, 0, false, ""},
        {2, 0, 0, false, ""},
        {0, 3, 0, false, ""},
    };
    for (const auto& c : cases) {
        s.settings().gEwtk3000Com = c.ewtk;
        s.settings().gMF_Coin_M1 = c.slot;
        s.settings().gMifareCardReaderCom = c.tap;
        s.ctl("Lab_OBO_Input").setVisible(c.spaceLayout);
        // The streamed fields name the failing row.
        EXPECT_EQ(s.ui().IdlePrompt(), c.prompt) << int(c.ewtk) << c.slot << c.tap << c.spaceLayout;
    }
}

TEST_F(IdleScreen, LayoutArtwork) {
    // Four names in order: the first pair for one layout, the second pair for the other.
    s.st().gBGPic = {"Left_OBO.jpg", "OBO_R.jpg", "Left_900.jpg", "Money_R.jpg"};
    s.ui().SetBG_Pic("OBO");
    EXPECT_EQ(s.ctl("frmMain").picture(), "Left_OBO.jpg");
    EXPECT_EQ(s.ctl("Picture1").picture(), "OBO_R.jpg");
    // Lowercase "obo" gets the second pair, so the layout name is matched case by case.
    s.ui().SetBG_Pic("obo");
    EXPECT_EQ(s.ctl("frmMain").picture(), "Left_900.jpg");
    EXPECT_EQ(s.ctl("Picture1").picture(), "Money_R.jpg");
}

TEST_F(IdleScreen, LoadPictureGivesNoPictureForWhatItCannotShow) {
    const std::string jpg = s->path("Left_900.jpg").string();
    // Pictures are told apart by content, not extension: a JPEG signature and a GIF89a header
    // load, while text named .jpg, a missing file and s->path("") give "".
    std::ofstream(jpg, std::ios::binary) << "\xFF\xD8\xFF\xE0 rest";
    const std::string gif = s->path("a.gif").string();
    std::ofstream(gif, std::ios::binary) << "GIF89a...";
    const std::string text = s->path("note.jpg").string();
    std::ofstream(text) << "not a picture";
    EXPECT_EQ(s.ui().LoadPicture(jpg), jpg);
    EXPECT_EQ(s.ui().LoadPicture(gif), gif);
    EXPECT_EQ(s.ui().LoadPicture(text), "");
    EXPECT_EQ(s.ui().LoadPicture(s->path("missing.jpg").string()), "");
    EXPECT_EQ(s.ui().LoadPicture(s->path("").string()), "");
}

// The picture is not opened again while the file stays as it was, yet every change of it shows.
TEST_F(IdleScreen, LoadPictureSeesEachChangeOfTheFile) {
    // One file is rewritten between calls. Each step checks that the result follows the file's
    // current content.
    const std::string bg = s->path("bg1024.jpg").string();
    auto write = [&](const std::string& bytes) {
        std::ofstream(bg, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool picture;
    };
    const std::vector<Step> steps = {
        {"missing", [] {}, false},
        {"a picture appears", [&] { write("\xFF\xD8\xFF\xE0 rest"); }, true},
        {"looked at again", [] {}, true},
        {"overwritten with text", [&] { write("not a picture at all"); }, false},
        {"a picture again", [&] { write("GIF89a"); }, true},
        {"replaced by text of the same size",
         [&] {
             // The file is written under another name and renamed over bg, so it is replaced whole
             // by six bytes, the length of "GIF89a". "GIF00a" is no GIF header, so the result must
             // turn to "".
             const std::string other = s->path("bg.tmp").string();
             std::ofstream(other, std::ios::binary) << "GIF00a";
             std::filesystem::rename(other, bg);
         },
         false},
        {"a picture again", [&] { write("BM...."); }, true},
        {"removed", [&] { std::filesystem::remove(bg); }, false}};
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(s.ui().LoadPicture(bg), step.picture ? bg : "") << step.what;
    }
}

// Setting Label36's caption alone sets its colour: the fault caption gives {192,0,0}, the normal
// one {0,64,64}.
TEST_F(IdleScreen, AcceptorStatusColour) {
    s.ctl("Label36").setCaption("異常");
    EXPECT_EQ(s.ctl("Label36").foreColor(), (Rgb{192, 0, 0}));
    s.ctl("Label36").setCaption("正常");
    EXPECT_EQ(s.ctl("Label36").foreColor(), (Rgb{0, 64, 64}));
}

TEST_F(IdleScreen, TheTouchHintOnlyOnTouchStations) {
    s.settings().gParkName = "測試停車場";
    s.ctl("Lab_Message").setCaption("x");
    // Without gEnTouch, the click changes nothing and sends no MCI command.
    s.ui().Lab_Message_Click();
    EXPECT_EQ(s.caption("Lab_Message"), "x");
    EXPECT_TRUE(s.ui().mciCommands().empty());

    s.settings().gEnTouch = 1;
    s.ctl("frm_Touch.Picture3").setWidth(9600);
    s.ctl("frm_Touch.Picture3").setHeight(7200);
    s.ctl("Lab_Rebate").setVisible(false);
    // The touch hint moves Lab_Message to top 1155 and brings back Lab_Rebate and Picture2.
    s.ui().Picture1_Click();
    EXPECT_EQ(s.caption("Lab_Message"), "測試停車場\r\n請使用觸控鍵盤輸入您要繳費的代碼");
    EXPECT_EQ(s.ctl("Lab_Message").top(), 1155);
    EXPECT_TRUE(s.ctl("Lab_Rebate").visible());
    EXPECT_TRUE(s.ctl("Picture2").visible());
    // 640 and 480 are Picture3's 9600 and 7200 divided by 15. The video is stopped and played
    // again after being placed.
    EXPECT_EQ(s.ui().mciCommands(), (std::deque<std::string>{"put MyAVI window at 0 0 640 480",
                                                             "stop MyAVI", "play MyAVI"}));
    // mMciStr keeps the placement command.
    EXPECT_EQ(s.ui().mMciStr, "put MyAVI window at 0 0 640 480");
}

TEST_F(IdleScreen, TheExitSpotQuits) {
    // A click on Label13 alone sets gQuitProgram.
    s.ui().Label13_Click();
    EXPECT_TRUE(s.st().gQuitProgram);
}

}  // namespace
}  // namespace ps::test
