// The kiosk on Qt, off-screen: the application-wide key filter as the keyboard hook, the
// pointer, the recorded display and taskbar requests, the activation messages and the close.
#include "platform/qt/qt_kiosk.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace ps {
namespace {

class KeyCountingWidget : public QWidget {
  public:
    int presses = 0, releases = 0;

  protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
    void keyReleaseEvent(QKeyEvent*) override { ++releases; }
};

struct QtKioskTest : ::testing::Test {
    void SetUp() override {
        main = std::make_unique<KeyCountingWidget>();
        main->setObjectName("frmMain");
        main->setFocusPolicy(Qt::StrongFocus);
        main->show();
        main->setFocus();
        QApplication::processEvents();
        kiosk = std::make_unique<QtKiosk>([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        kiosk.reset();
        main.reset();
    }
    // A key as the window system delivers it: to the window first.
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent ev(type, qtKey, mods);
        QCoreApplication::sendEvent(main->windowHandle(), &ev);
    }

    std::unique_ptr<KeyCountingWidget> main;
    std::unique_ptr<QtKiosk> kiosk;
    std::vector<std::string> log;
};

TEST_F(QtKioskTest, KeyPressesGoToTheHookAsVirtualKeysAndAreSwallowed) {
    std::vector<KeyHookEvent> seen;
    const int32_t hook = kiosk->installKeyboardHook([&](const KeyHookEvent& ev) {
        seen.push_back(ev);
        return ev.message == kWmKeyDown || ev.message == kWmSysKeyDown ? -1 : 0;
    });
    ASSERT_NE(hook, 0);
    key(QEvent::KeyPress, Qt::Key_1);
    key(QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier);
    key(QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier);
    key(QEvent::KeyPress, Qt::Key_Minus);
    key(QEvent::KeyPress, Qt::Key_Escape);
    key(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_1);

    struct Expected {
        uint32_t message;
        int32_t vk;
    };
    const Expected expected[] = {{kWmKeyDown, 49},  {kWmKeyDown, 97}, {kWmKeyDown, 109},
                                 {kWmKeyDown, 189}, {kWmKeyDown, 27}, {kWmSysKeyDown, 115},
                                 {kWmKeyUp, 49}};
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].message, expected[i].message) << i;
        EXPECT_EQ(seen[i].vkCode, expected[i].vk) << i;
    }
    // Presses swallowed, the release passed on to the screen.
    EXPECT_EQ(main->presses, 0);
    EXPECT_EQ(main->releases, 1);

    // Without a hook every key passes.
    EXPECT_TRUE(kiosk->removeKeyboardHook(hook));
    key(QEvent::KeyPress, Qt::Key_2);
    EXPECT_EQ(main->presses, 1);
    EXPECT_EQ(seen.size(), std::size(expected));
}

TEST_F(QtKioskTest, DisplayModeAndTaskbarAreRecordedNotPerformed) {
    const DisplayMode before = kiosk->currentDisplayMode();
    EXPECT_EQ(kiosk->changeDisplayMode({1440, 900, 32}), kDisplayChangeFailed);
    EXPECT_FALSE(kiosk->setTaskbarVisible(kiosk->findTaskbar(), false));
    EXPECT_EQ(kiosk->currentDisplayMode(), before);
    ASSERT_EQ(kiosk->recorded().size(), 2u);
    EXPECT_NE(kiosk->recorded()[0].find("1440x900"), std::string::npos);
    EXPECT_NE(kiosk->recorded()[1].find("taskbar hidden"), std::string::npos);
    // The console hears only of a screen that is not of the size asked: nothing to do about a
    // taskbar the session does not have, or a mode it already runs.
    const bool sameSize = before.width == 1440 && before.height == 900;
    ASSERT_EQ(log.size(), sameSize ? 0u : 1u);
    if (!sameSize) {
        EXPECT_NE(log[0].find("display mode 1440x900"), std::string::npos) << log[0];
    }
    EXPECT_EQ(kiosk->changeDisplayMode(before), kDisplayChangeFailed);
    EXPECT_EQ(kiosk->recorded().size(), 3u);
    EXPECT_EQ(log.size(), sameSize ? 0u : 1u);
}

TEST_F(QtKioskTest, PointerHidesByTheCounterAndMainScreenGoesFullScreenOnTop) {
    kiosk->showCursor(false);
    kiosk->showCursor(false);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    kiosk->showCursor(true);
    EXPECT_TRUE(kiosk->cursorHidden());
    kiosk->showCursor(true);
    EXPECT_FALSE(kiosk->cursorHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    EXPECT_TRUE(kiosk->setTopmost(StationWindow::Main, true));
    kiosk->showWindow(StationWindow::Main, WindowShow::Show);
    QApplication::processEvents();
    EXPECT_TRUE(main->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(main->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(main->isFullScreen());  // off-screen it keeps its drawn size
    EXPECT_TRUE(kiosk->isVisible(StationWindow::Main));
    EXPECT_FALSE(kiosk->setTopmost(StationWindow::Touch, true));  // no such screen here
}

// Lets queued events and activations run, a bounded number of rounds.
void Settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

TEST_F(QtKioskTest, TheSettingsScreenTakesTheKeyboardAndGivesItBackOnTheSameWindows) {
    QWidget settings;
    settings.setObjectName("frmIni");
    std::vector<int32_t> activations;
    kiosk->setWindowProcedure([&](const WindowMessage& m) {
        if (m.message == kWmActivate) activations.push_back(m.wParam);
        return 0;
    });
    int activated = 0;
    kiosk->onActivated([&] {
        ++activated;
        // The station's handler waits with events running and takes the foreground back.
        kiosk->setForeground(StationWindow::Main);
        Settle();
    });
    main->activateWindow();
    Settle();
    activations.clear();
    activated = 0;
    QWindow* mainNative = main->windowHandle();

    // Topmost changes in place: no new native window, nothing unmapped.
    EXPECT_TRUE(kiosk->setTopmost(StationWindow::Main, true));
    EXPECT_EQ(main->windowHandle(), mainNative);
    EXPECT_TRUE(mainNative->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(main->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(main->isVisible());

    kiosk->showWindow(StationWindow::Settings, WindowShow::Show);
    EXPECT_TRUE(kiosk->setTopmost(StationWindow::Settings, true));
    Settle();
    EXPECT_EQ(QApplication::activeWindow(), &settings);
    EXPECT_TRUE(kiosk->isVisible(StationWindow::Settings));

    kiosk->showWindow(StationWindow::Settings, WindowShow::Hide);
    Settle();
    EXPECT_EQ(QApplication::activeWindow(), main.get());
    EXPECT_EQ(activations, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(activated, 1);  // the activation came back from the settings screen
}

TEST_F(QtKioskTest, PostedMessagesReachTheWindowProcedure) {
    std::vector<WindowMessage> got;
    kiosk->setWindowProcedure([&](const WindowMessage& m) {
        got.push_back(m);
        return 0;
    });
    kiosk->postMessage(kiosk->windowHandle(StationWindow::Main), {256, 17, 5000});
    kiosk->postMessage(kiosk->windowHandle(StationWindow::Touch),
                       {256, 17, 1000});  // not the main screen
    QApplication::processEvents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, 5000);
}

TEST_F(QtKioskTest, ClosingTheMainScreenAsksTheStationInstead) {
    int asked = 0;
    kiosk->onCloseRequested([&] { ++asked; });
    main->close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(main->isVisible());
}

}  // namespace
}  // namespace ps
