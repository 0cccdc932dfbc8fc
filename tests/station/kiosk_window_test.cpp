// The kiosk window on the simulated window system: the display-mode request, the idle screen
// and z-order of the load, the activation handler's pointer path, the window procedures and the
// keyboard hook.
#include "station/kiosk_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::SimStation;
using test::WriteBig5;

using Path = std::vector<std::pair<int, int>>;

// Entries of the journal that start with one of the prefixes, in order.
std::vector<std::string> Journal(const SimKiosk& k,
                                 std::initializer_list<std::string_view> prefixes) {
    std::vector<std::string> out;
    for (const auto& e : k.journal()) {
        for (auto p : prefixes) {
            if (e.rfind(p, 0) == 0) out.push_back(e);
        }
    }
    return out;
}

struct Kiosk : ::testing::Test {
    SimStation st;
    SimKiosk& kiosk() { return st.platform.kiosk(); }
    void load(const std::string& clientLines = "") {
        if (!clientLines.empty())
            WriteBig5(st.dir.path() / "Client.ini", "[Client]\n" + clientLines);
        st->Form_Load();
    }
    // The main screen appears after the load and takes the activation.
    void show() {
        st->kiosk().ShowMainScreen();
        st.loop().advance(500);
    }
};

TEST_F(Kiosk, LoadAsksFor1440x900FullColourOnceAndListsTheModes) {
    load();
    EXPECT_EQ(Journal(kiosk(), {"changeDisplayMode"}),
              std::vector<std::string>{"changeDisplayMode 1440x900x32"});
    const std::vector<std::string> list = {"256\t640\t480", "65536\t1024\t768", "全彩\t1440\t900",
                                           "4294967296\t1440\t900", "4294967296\t1920\t1080"};
    EXPECT_EQ(st->screen()["List1"].items(), list);
    EXPECT_EQ(st->screen()["frmMain"].left(), 0);
}

TEST_F(Kiosk, NoChDisplayDogKeepsTheModeAtStartAndAtExit) {
    std::ofstream(st.dir.path() / "NoChDisplay.dog");
    load();
    st->Form_Unload();
    EXPECT_TRUE(Journal(kiosk(), {"changeDisplayMode"}).empty());
    EXPECT_TRUE(st->screen()["List1"].items().empty());
}

TEST_F(Kiosk, DisplayRequestsAreReadOrRefused) {
    struct Case {
        const char* request;
        const char* asked;  // nullptr: nothing asked
    };
    const Case cases[] = {
        {"1440*900 全彩", "changeDisplayMode 1440x900x32"},
        {"800*600 高彩", "changeDisplayMode 800x600x16"},
        {"1024*768 256色", "changeDisplayMode 1024x768x8"},
        {"1280*1024 真彩", "changeDisplayMode 1280x1024x0"},  // a colour word not in the table
        {"1440900 全彩", nullptr},                            // no "*"
        {"1440*900", nullptr},                                // no blank
        {"abc*900 全彩", nullptr},                            // no number
        {"99999*900 全彩", nullptr},                          // beyond 16 bits
    };
    for (const auto& c : cases) {
        kiosk().clearJournal();
        st->kiosk().ChangeResolution(c.request);
        const auto asked = Journal(kiosk(), {"changeDisplayMode"});
        if (c.asked) {
            EXPECT_EQ(asked, std::vector<std::string>{c.asked}) << c.request;
        } else {
            EXPECT_TRUE(asked.empty()) << c.request;
        }
    }
}

TEST_F(Kiosk, AModeChangeThatFailsNeitherWaitsNorMovesTheScreen) {
    kiosk().setDisplayChangeResult(kDisplayChangeFailed);
    st->screen()["frmMain"].setLeft(300);
    const int64_t before = st.loop().monotonicMs();
    st->kiosk().ChangeResolution("1440*900 全彩");
    EXPECT_EQ(st.loop().monotonicMs(), before);
    EXPECT_EQ(st->screen()["frmMain"].left(), 300);

    kiosk().setDisplayChangeResult(kDisplayChangeDone);
    st->kiosk().ChangeResolution("1440*900 全彩");
    EXPECT_GE(st.loop().monotonicMs() - before, 1000);  // one second for the display to settle
    EXPECT_EQ(st->screen()["frmMain"].left(), 0);
}

TEST_F(Kiosk, IdleScreenClearsThePaymentLabelsAndSetsTheZOrder) {
    st->screen()["Lab_ID"].setCaption("A123");
    st->screen()["Lab_ID"].setTag("A123");
    st->screen()["Lab_NeedPay"].setCaption("30");
    load();
    EXPECT_EQ(st->screen()["Lab_ID"].caption(), "");
    EXPECT_EQ(st->screen()["Lab_ID"].tag(), "");
    EXPECT_EQ(st->screen()["Lab_NeedPay"].caption(), "");
    // Neither the touch keypad nor a card reader: only the main screen goes topmost, then the
    // taskbar is hidden and the keyboard hook comes last.
    const auto seq = Journal(
        kiosk(), {"setTopmost", "setTaskbarVisible", "installKeyboardHook", "setWindowProcedure"});
    const std::vector<std::string> expected = {"setWindowProcedure", "setTopmost Main on",
                                               "setTaskbarVisible hide", "installKeyboardHook 1"};
    EXPECT_EQ(seq, expected);
    EXPECT_FALSE(kiosk().taskbarVisible());
    EXPECT_FALSE(st->screen()["frm_Touch"].visible());
}

TEST_F(Kiosk, TouchFormIsPlacedShownAndTopmostByItsSettings) {
    struct Case {
        const char* settings;
        bool touchVisible;
        bool touchTopmost;
    };
    const Case cases[] = {
        {"EnTouchForm=1\nIPassCom=0\n", true, true},
        {"EnTouchForm=0\nIPassCom=1\n", false, true},  // placed, shown, made topmost, hidden again
        {"EnTouchForm=0\nIPassCom=3\n", false, true},  // never shown, still made topmost
        {"EnTouchForm=0\nIPassCom=0\n", false, false},
    };
    for (const auto& c : cases) {
        SimStation s;
        WriteBig5(s.dir.path() / "Client.ini",
                  std::string("[Client]\nIPassDisCount=0.9\n") + c.settings);
        WriteBig5(s.dir.path() / "WebLink.txt", "http://127.0.0.1/park\n");
        s->Form_Load();
        EXPECT_EQ(s->screen()["frm_Touch"].visible(), c.touchVisible) << c.settings;
        EXPECT_EQ(s.platform.kiosk().topmost(StationWindow::Touch), c.touchTopmost) << c.settings;
        if (std::string(c.settings).find("IPassCom=1") != std::string::npos) {
            EXPECT_EQ(s->screen()["frm_Touch"].left(), 7680);
            EXPECT_EQ(s->screen()["frm_Touch"].top(), 5401);
        }
        // The start-up's card buttons are the touch screen's first use, whether it is shown or
        // not: its load step has run.
        auto touch = [&](std::string_view name) -> Control& {
            return s->screen()["frm_Touch." + std::string(name)];
        };
        EXPECT_EQ(touch("Picture2").top(), 8) << c.settings;
        EXPECT_EQ(touch("Label79").caption(), "使用一卡通扣款 9折優待") << c.settings;
        EXPECT_TRUE(touch("WebBrowser1").visible()) << c.settings;
        EXPECT_EQ(touch("WebBrowser1").picture(), "http://127.0.0.1/park") << c.settings;
        // Without the touch form its keypad is hidden and the card panel takes its place; with it
        // the keypad stays, the one the tax-number key of the e-invoice panel shows.
        const bool keypad = std::string(c.settings).starts_with("EnTouchForm=1");
        EXPECT_EQ(touch("Picture12").visible(), keypad) << c.settings;
        EXPECT_EQ(touch("Label1").visible(), keypad) << c.settings;
        EXPECT_EQ(touch("Picture2").visible(), !keypad) << c.settings;
    }
}

// The load leaves the recordings' stop marker in place, whatever EnPayRecord says: made empty
// where it is missing, an existing one kept as it is; without the recordings' folder nothing.
TEST_F(Kiosk, TheLoadLeavesTheRecordingStopMarker) {
    struct Case {
        const char* what;
        bool folder;
        const char* before;  // the marker's text before the load, or none
        const char* settings;
        const char* after;  // its text after the load, or none
    };
    const Case cases[] = {
        {"missing, recording off", true, nullptr, "EnPayRecord=0\n", ""},
        {"missing, recording on", true, nullptr, "EnPayRecord=1\n", ""},
        {"there already", true, "stop", "EnPayRecord=0\n", "stop"},
        {"no recordings' folder", false, nullptr, "EnPayRecord=1\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimStation s;
        const auto folder = s.dir.path() / "PayVideo" / "Video";
        const auto marker = folder / "stop.txt";
        if (c.folder) std::filesystem::create_directories(folder);
        if (c.before) std::ofstream(marker) << c.before;
        WriteBig5(s.dir.path() / "Client.ini", std::string("[Client]\n") + c.settings);
        s->Form_Load();
        EXPECT_EQ(std::filesystem::exists(marker), c.after != nullptr);
        if (c.after) {
            std::ifstream in(marker, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after);
        }
        EXPECT_EQ(std::filesystem::exists(folder), c.folder);
    }
}

TEST_F(Kiosk, TheLoadEndsWithTheIdlePageShownWhereTheViewLooks) {
    // The hopper check may have put the no-coin page up; the idle screen's page stands over it.
    std::ofstream(st.dir.path() / "index.htm") << "<html><body>歡迎</body></html>";
    std::ofstream(st.dir.path() / "NoCoin.htm") << "<html><body>暫停找零</body></html>";
    st->screen()["WebBrowser1"].setCaption((st.dir.path() / "NoCoin.htm").string());
    load();
    EXPECT_EQ(st->screen()["WebBrowser1"].caption(), (st.dir.path() / "index.htm").string());
    EXPECT_TRUE(st->screen()["WebBrowser1"].visible());
    EXPECT_EQ(st->screen()["WebBrowser1"].picture(), "");

    // Without a page the browser steps aside for the idle artwork, as at every return to idle.
    SimStation bare;
    bare->Form_Load();
    EXPECT_EQ(bare->screen()["WebBrowser1"].caption(), "");
    EXPECT_FALSE(bare->screen()["WebBrowser1"].visible());
}

TEST_F(Kiosk, TheLoadHandsTheFocusToTheMainScreenAfterTheTouchPicture) {
    for (int touch : {0, 1}) {
        SCOPED_TRACE("EnTouch=" + std::to_string(touch));
        SimStation s;
        WriteBig5(s.dir.path() / "Client.ini", "[Client]\nEnTouch=" + std::to_string(touch) + "\n");
        std::vector<std::string> focus;
        s->screen().subscribe([&](const Control& c, Prop p) {
            if (p == Prop::Focus && c.hasFocus()) focus.push_back(c.name());
        });
        const int othersFront = s->screen()["Picture1"].zOrder();
        s->Form_Load();
        // With a touch panel the key-forwarding picture comes in front with the focus first;
        // the main screen takes the focus before the load goes on.
        const std::vector<std::string> expected =
            touch ? std::vector<std::string>{"Picture2", "frmMain"}
                  : std::vector<std::string>{"frmMain"};
        EXPECT_EQ(focus, expected);
        EXPECT_EQ(s->screen().focus(), "frmMain");
        EXPECT_EQ(s->screen()["Picture2"].zOrder() > othersFront, touch == 1);
        // The main screen is not shown during the load: the window system is not asked yet.
        EXPECT_TRUE(Journal(s.platform.kiosk(), {"setFocus"}).empty());
    }
}

TEST_F(Kiosk, TallLayoutOnlyForUser43M1) {
    SimStation designed;
    WriteBig5(designed.dir.path() / "Client.ini", "[Client]\nUser43M=2\n");
    const int picture3 = designed->screen()["Picture3"].top();
    const int label1 = designed->screen()["Label1"].top();
    designed->Form_Load();
    EXPECT_EQ(designed->screen()["Label1"].top(), label1);

    load("User43M=1\n");
    EXPECT_EQ(st->screen()["frmMain"].height(), 15360);
    EXPECT_EQ(st->screen()["Label1"].top(), 3480);
    EXPECT_EQ(st->screen()["Label25"].top(), 14760);
    EXPECT_EQ(st->screen()["Picture3"].top(), picture3 + 4560);
    EXPECT_EQ(st->screen()["Image4"].top(), 10320);
}

TEST_F(Kiosk, ActivationGrabsTheFocusWithADoubleClickAt6x6) {
    load();
    st->state().mDebugMode = true;
    st->screen()["List3"].setVisible(true);
    show();
    // The first activation ends debug mode; every activation clicks twice at (6, 6).
    EXPECT_FALSE(st->state().mDebugMode);
    EXPECT_FALSE(st->screen()["List3"].visible());
    EXPECT_EQ(kiosk().cursorPath(), (Path{{5, 5}, {6, 5}, {6, 5}, {6, 6}}));
    EXPECT_EQ(Journal(kiosk(), {"mouse"}),
              (std::vector<std::string>{"mouse LeftDown", "mouse LeftUp", "mouse LeftDown",
                                        "mouse LeftUp"}));

    // Back from another screen of the station: the path again, debug mode left alone. (Losing
    // the activation to that screen clicked at (1, 1) on the way.)
    st->state().mDebugMode = true;
    kiosk().activate(StationWindow::Touch);
    st.loop().advance(500);
    kiosk().activate(StationWindow::Main);
    st.loop().advance(500);
    EXPECT_TRUE(st->state().mDebugMode);
    const Path path = kiosk().cursorPath();
    ASSERT_EQ(path.size(), 12u);
    EXPECT_EQ(Path(path.end() - 4, path.end()), (Path{{5, 5}, {6, 5}, {6, 5}, {6, 6}}));

    // Back from another program: no activation event, no click at (6, 6).
    kiosk().activateOtherProgram();
    st.loop().advance(500);
    kiosk().activate(StationWindow::Main);
    st.loop().advance(500);
    EXPECT_EQ(kiosk().cursorPath().size(), 16u);  // only the (1, 1) click of losing it
}

TEST_F(Kiosk, LosingTheActivationClicksAt1x1AndPassesTheMessageOn) {
    load();
    show();
    const size_t passed = kiosk().passedMessages().size();
    const size_t path = kiosk().cursorPath().size();
    kiosk().activateOtherProgram();
    st.loop().advance(500);
    const Path tail(kiosk().cursorPath().begin() + static_cast<long>(path),
                    kiosk().cursorPath().end());
    EXPECT_EQ(tail, (Path{{0, 0}, {1, 0}, {1, 0}, {1, 1}}));
    ASSERT_EQ(kiosk().passedMessages().size(), passed + 1);
    EXPECT_EQ(kiosk().passedMessages().back().message, kWmActivate);

    // While the settings screen is up every message only passes.
    st->state().gInSettings = true;
    kiosk().activate(StationWindow::Main);
    st.loop().advance(500);
    kiosk().activateOtherProgram();
    st.loop().advance(500);
    EXPECT_EQ(kiosk().cursorPath().size(), path + 4);
    EXPECT_EQ(kiosk().passedMessages().size(), passed + 3);
}

TEST_F(Kiosk, TouchLayoutWinsTheActivationBackByTheTopmostBand) {
    load("EnTouchForm=1\n");
    show();
    kiosk().clearJournal();
    kiosk().activateOtherProgram();
    st.loop().advance(500);
    EXPECT_EQ(
        Journal(kiosk(), {"setTopmost", "setFocus", "setCursorPos"}),
        (std::vector<std::string>{"setTopmost Main on", "setTopmost Touch on", "setFocus Touch"}));
}

// The activation handler waits with events running. Changes that come meanwhile are kept and
// handled after it, against the activation as it stands then: a loss the main screen has won
// back does nothing, and the activation that came back runs the handler once more, never inside
// the first.
TEST_F(Kiosk, ChangesDuringTheActivationHandlerAreHandledOnceAfterIt) {
    load("EnTouchForm=1\n");
    show();
    kiosk().activate(StationWindow::Touch);
    st.loop().advance(500);
    kiosk().clearJournal();
    kiosk().activate(StationWindow::Main);
    // Inside the handler's 0.1 s wait between its two clicks, the driver touches the touch
    // screen and the key's handler gives the main screen the keyboard back.
    st.loop().scheduleIn(50, [&] {
        kiosk().activate(StationWindow::Touch);
        st->kiosk().FocusMainScreen();
    });
    st.loop().advance(1000);
    const auto grabs = Journal(kiosk(), {"setCursorPos 5,5", "setFocus Touch", "setTopmost"});
    EXPECT_EQ(grabs, (std::vector<std::string>{"setCursorPos 5,5", "setCursorPos 5,5"}));
    EXPECT_EQ(kiosk().activationCounts().deepest, 1);
    EXPECT_TRUE(kiosk().isForeground(StationWindow::Main));

    // A loss won back before it is handled does nothing; with no activation event between
    // two screens (another program), nothing runs at all.
    kiosk().clearJournal();
    kiosk().activateOtherProgram();
    kiosk().activate(StationWindow::Main);
    st.loop().advance(500);
    EXPECT_TRUE(Journal(kiosk(), {"setCursorPos", "setFocus", "setTopmost"}).empty());
}

TEST_F(Kiosk, WithTheCoinValidatorLosingTheActivationDoesNothing) {
    load("EnNRI=1\n");
    show();
    kiosk().clearJournal();
    kiosk().activateOtherProgram();
    st.loop().advance(500);
    EXPECT_TRUE(Journal(kiosk(), {"setCursorPos", "mouse", "setTopmost"}).empty());
}

TEST_F(Kiosk, ValidatorCoinsReachTheCoinCreditOnlyWhileAcceptanceIsOn) {
    std::vector<int16_t> credited;
    st->kiosk().coinCredit = [&](int16_t dollars) { credited.push_back(dollars); };
    load("EnNRI=1\nShowCoinInfo=1\n");
    EXPECT_EQ(st->screen()["Label35"].caption(), "硬幣機");
    EXPECT_EQ(st->screen()["Label36"].caption(), "成功");
    EXPECT_TRUE(st->screen()["Label71(0)"].visible());
    show();
    auto& lib = st.platform.coinMachine();

    st->state().gNRICoinState = "Stop_Coin";
    lib.insertCoin(5000);
    st.loop().advance(100);
    EXPECT_TRUE(credited.empty());

    st->state().gNRICoinState = "Start_Coin";
    lib.insertCoin(5000);
    lib.insertCoin(1099);
    lib.post(18, 5000);  // not a coin
    st.loop().advance(100);
    EXPECT_EQ(credited, (std::vector<int16_t>{50, 10}));

    // A value no coin can have is refused with a line in the error log.
    lib.insertCoin(-500);
    lib.insertCoin(5000000);
    st.loop().advance(100);
    EXPECT_EQ(credited.size(), 2u);
    const std::string err =
        test::ReadBig5(st.dir.path() / "Log" / ("Err" + st.loop().now().format("yyMMdd") + ".LOG"));
    EXPECT_NE(err.find("lParam -500"), std::string::npos) << err;
    EXPECT_NE(err.find("lParam 5000000"), std::string::npos) << err;
}

// The library's open results are 16-bit: 65536, whose low 16 bits read 0, is a failure too.
TEST_F(Kiosk, CoinValidatorThatDoesNotOpenIsNotStarted) {
    for (const int32_t opened : {3, 65536}) {
        SCOPED_TRACE(opened);
        SimStation site;
        site.platform.coinMachine().setOpenResult(opened);
        WriteBig5(site.dir.path() / "Client.ini", "[Client]\nEnNRI=1\n");
        site->Form_Load();
        EXPECT_EQ(site->screen()["Label36"].caption(), "失敗");
        EXPECT_TRUE(Journal(site.platform.kiosk(), {"startpaymentmanager"}).empty());
    }
}

TEST_F(Kiosk, EveryKeyPressReachesTheKeyHandlerWithShift0AndIsSwallowed) {
    std::vector<std::pair<int16_t, int16_t>> seen;
    st->kiosk().keyDown = [&](int16_t& key, int16_t& shift) { seen.emplace_back(key, shift); };
    load();
    EXPECT_TRUE(kiosk().pressKey(49));         // top-row 1
    EXPECT_TRUE(kiosk().pressKey(97));         // keypad 1
    EXPECT_TRUE(kiosk().pressKey(115, true));  // Alt+F4
    EXPECT_FALSE(kiosk().releaseKey(49));      // releases pass
    EXPECT_FALSE(kiosk().releaseKey(115, true));
    EXPECT_EQ(seen, (std::vector<std::pair<int16_t, int16_t>>{{49, 0}, {97, 0}, {115, 0}}));
    EXPECT_EQ(st->state().gKeyHookStruct.vkCode, 115);
    EXPECT_TRUE(kiosk().passedKeys().empty());

    // The settings screen is up: presses are swallowed without reaching the key handler.
    st->state().gInSettings = true;
    EXPECT_TRUE(kiosk().pressKey(50));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(st->state().gKeyHookStruct.vkCode, 50);
}

TEST_F(Kiosk, SettingsPathTakesHookAndProcedureOutAndItsCloseBringsBothBack) {
    std::vector<int16_t> credited;
    st->kiosk().coinCredit = [&](int16_t dollars) { credited.push_back(dollars); };
    load("EnNRI=1\n");
    show();
    st->state().gNRICoinState = "Start_Coin";

    // Into the settings screen: the hook goes and the main screen's own procedure is back.
    st->kiosk().RemoveKeyboardHook();
    st->kiosk().RestoreOldWndProc();
    st->state().gInSettings = true;
    EXPECT_EQ(kiosk().keyboardHookCount(), 0u);
    EXPECT_FALSE(kiosk().pressKey(49));

    // Out again: one hook, and the validator's coins are credited again.
    st->state().gInSettings = false;
    st->kiosk().SetKeyHook2();
    EXPECT_EQ(kiosk().keyboardHookCount(), 1u);
    st.platform.coinMachine().insertCoin(1000);
    st.loop().advance(100);
    EXPECT_EQ(credited, std::vector<int16_t>{10});

    // A second SetKeyHook2 leaves one hook, not two.
    st->kiosk().SetKeyHook2();
    EXPECT_EQ(kiosk().keyboardHookCount(), 1u);
}

}  // namespace
}  // namespace ps
