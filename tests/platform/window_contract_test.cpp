// One contract for the window system of both platforms, the simulated kiosk and the kiosk on Qt:
// the main screen's activation changes reach the station in order and one at a time, also when
// they come while a handler waits; the station's screens stack as the station shows them (the
// touch keypad screen above the main screen, the settings screen and a message box above both);
// a press and a double-click where a control is drawn reach that control and no other. The Qt side
// needs an X display (tests/platform/platform_tests_on_xvfb.sh runs it on a virtual one; off-screen it
// is skipped), and drives it as a finger would: xdotool presses on the X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_kiosk.h"
#include "platform/qt_wait.h"
#include "platform/sim/sim_event_loop.h"
#include "platform/sim/sim_kiosk.h"

#ifdef PS_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace ps {
namespace {

using Log = std::vector<std::string>;

// Where the screens of the contract lie (root pixels) and the one control each draws (pixels in
// its screen). The touch keypad screen lies over the main screen, the settings screen over both;
// the touch screen's key lies over the main screen, and under the settings screen.
struct Place {
    StationWindow window;
    const char* name;
    int x, y, width, height;
    int controlX, controlY, controlWidth, controlHeight;
};
constexpr int kScreenWidth = 1440;
constexpr int kScreenHeight = 900;
constexpr Place kPlaces[] = {
    {StationWindow::Main, "Main", 0, 0, kScreenWidth, kScreenHeight, 100, 100, 120, 60},
    {StationWindow::Touch, "Touch", 512, 360, 512, 360, 40, 40, 154, 90},
    {StationWindow::Settings, "Settings", 300, 200, 640, 420, 420, 300, 120, 60},
};
const Place& PlaceOf(StationWindow w) {
    return kPlaces[static_cast<int>(w)];
}
// The middle of a screen's control, and a point of the screen away from any control, in root
// pixels.
std::pair<int, int> ControlPoint(StationWindow w) {
    const Place& p = PlaceOf(w);
    return {p.x + p.controlX + p.controlWidth / 2, p.y + p.controlY + p.controlHeight / 2};
}
std::pair<int, int> BarePoint(StationWindow w, int which = 0) {
    const Place& p = PlaceOf(w);
    return {p.x + p.width - 20 - 40 * which, p.y + p.height - 20};
}
// Presses on one spot closer together than this make a double click.
constexpr int64_t kDoubleClickGapMs = 700;

// The log line for what reached a screen: "Touch press", "Touch double-click" on its control,
// "Touch bare press" anywhere else on the screen.
std::string Reached(StationWindow w, bool onControl, bool doubleClick) {
    return std::string(PlaceOf(w).name) + (onControl ? "" : " bare") +
           (doubleClick ? " double-click" : " press");
}

// ---- the simulated kiosk ----

struct SimSide {
    SimEventLoop loop;
    SimKiosk kiosk{loop};

    static std::string unavailable() { return {}; }
    void build(Log& log) {
        for (const Place& p : kPlaces) {
            kiosk.setGeometry(p.window, p.x, p.y, p.width, p.height);
            kiosk.onPointer(p.window, [&log, &p](int x, int y, bool doubleClick) {
                const bool onControl = x >= p.controlX && y >= p.controlY &&
                                       x < p.controlX + p.controlWidth &&
                                       y < p.controlY + p.controlHeight;
                log.push_back(Reached(p.window, onControl, doubleClick));
            });
        }
    }
    EventLoop& eventLoop() { return loop; }
    Kiosk& window() { return kiosk; }
    void tap(std::pair<int, int> at) { kiosk.tap(at.first, at.second); }
    void doubleTap(std::pair<int, int> at) { kiosk.doubleTap(at.first, at.second); }
    std::vector<StationWindow> stacking() { return kiosk.stacking(); }
    // A message box is no window of the simulated kiosk: the simulated platform records it.
    bool openMessageBox() { return false; }
    bool messageBoxOnTop() { return false; }
};

// ---- the kiosk on Qt ----

// A screen of the station: a window with one control, both telling the log what reached them.
class ContractScreen : public QWidget {
  public:
    ContractScreen(const Place& place, Log& log, QWidget* owner) : QWidget(owner), log_(log) {
        setWindowFlag(Qt::Window);
        setObjectName(QString::fromLatin1(place.window == StationWindow::Main    ? "frmMain"
                                          : place.window == StationWindow::Touch ? "frm_Touch"
                                                                                 : "frmIni"));
        setWindowTitle(QString::fromLatin1(place.name));
        setGeometry(place.x, place.y, place.width, place.height);
        control_ = new Control(this, place.window, log);
        control_->setGeometry(place.controlX, place.controlY, place.controlWidth,
                              place.controlHeight);
        window_ = place.window;
    }

  protected:
    void mousePressEvent(QMouseEvent*) override { log_.push_back(Reached(window_, false, false)); }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        log_.push_back(Reached(window_, false, true));
    }

  private:
    class Control : public QWidget {
      public:
        Control(QWidget* parent, StationWindow w, Log& log) : QWidget(parent), w_(w), log_(log) {}

      protected:
        void mousePressEvent(QMouseEvent*) override { log_.push_back(Reached(w_, true, false)); }
        void mouseDoubleClickEvent(QMouseEvent*) override {
            log_.push_back(Reached(w_, true, true));
        }

      private:
        StationWindow w_;
        Log& log_;
    };
    Log& log_;
    Control* control_ = nullptr;
    StationWindow window_ = StationWindow::Main;
};

struct QtSide {
    QtEventLoop loop;
    std::unique_ptr<QtKiosk> kiosk;
    std::unique_ptr<ContractScreen> main;
    std::unique_ptr<ContractScreen> touch;
    std::unique_ptr<ContractScreen> settings;
    std::unique_ptr<QMessageBox> box;

    static std::string unavailable() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return "needs an X display (runs on a virtual one under platform_tests_on_xvfb.sh)";
        if (std::system("command -v xdotool >/dev/null") != 0) return "needs xdotool";
        return {};
    }
    ~QtSide() {
        box.reset();
        touch.reset();
        settings.reset();
        main.reset();
        kiosk.reset();
        std::system("xdotool mousemove 1439 899");
        QApplication::processEvents();
    }
    void build(Log& log) {
        kiosk = std::make_unique<QtKiosk>([](const std::string&) {});
        main = std::make_unique<ContractScreen>(kPlaces[0], log, nullptr);
        // The touch keypad screen belongs to the main screen.
        touch = std::make_unique<ContractScreen>(kPlaces[1], log, main.get());
        settings = std::make_unique<ContractScreen>(kPlaces[2], log, nullptr);
    }
    EventLoop& eventLoop() { return loop; }
    Kiosk& window() { return *kiosk; }
    void press(std::pair<int, int> at, const char* click) {
        // The pointer moves there first and the window under it takes the press, as a finger's.
        const std::string command = "xdotool mousemove " + std::to_string(at.first) + " " +
                                    std::to_string(at.second) + " sleep 0.05 " + click;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void tap(std::pair<int, int> at) { press(at, "click 1"); }
    void doubleTap(std::pair<int, int> at) { press(at, "click --repeat 2 --delay 60 1"); }

    std::vector<StationWindow> stacking() {
        std::vector<StationWindow> order;
#ifdef PS_HAVE_XCB
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) return order;
        xcb_connection_t* c = x11->connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        if (!tree) return order;
        std::map<xcb_window_t, StationWindow> ours;
        for (auto* s : {main.get(), touch.get(), settings.get()}) {
            if (s && s->isVisible()) ours[static_cast<xcb_window_t>(s->winId())] = Which(s);
        }
        // The root's children, the lowest first.
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto it = ours.find(children[i]);
            if (it != ours.end() && Mapped(c, children[i])) order.push_back(it->second);
        }
        free(tree);
#endif
        return order;
    }
    bool openMessageBox() {
        box = std::make_unique<QMessageBox>(QMessageBox::Information, "系統訊息", "contract");
        box->setObjectName("MsgBox");
        box->open();
        return true;
    }
    bool messageBoxOnTop() {
#ifdef PS_HAVE_XCB
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        if (!tree) return false;
        // Above every other mapped window of the station.
        const xcb_window_t boxId = static_cast<xcb_window_t>(box->winId());
        bool seenBox = false, aboveIt = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == boxId) {
                seenBox = true;
                continue;
            }
            if (!seenBox) continue;
            for (auto* s : {main.get(), touch.get(), settings.get()}) {
                if (s && s->isVisible() && static_cast<xcb_window_t>(s->winId()) == children[i])
                    aboveIt = true;
            }
        }
        free(tree);
        return seenBox && !aboveIt;
#else
        return false;
#endif
    }

  private:
    StationWindow Which(QWidget* w) const {
        if (w == main.get()) return StationWindow::Main;
        if (w == touch.get()) return StationWindow::Touch;
        return StationWindow::Settings;
    }
#ifdef PS_HAVE_XCB
    static bool Mapped(xcb_connection_t* c, xcb_window_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return mapped;
    }
#endif
};

// ---- the contract ----

template <typename Side>
struct WindowContract : ::testing::Test {
    Side side;
    Log log;

    void SetUp() override {
        const std::string why = Side::unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        side.build(log);
    }
    Kiosk& kiosk() { return side.window(); }
    EventLoop& loop() { return side.eventLoop(); }
    bool waitFor(const std::function<bool()>& done) { return test::WaitFor(loop(), done); }
    // A wait inside a handler, as the station's Delay waits: every other event runs meanwhile.
    void delay(int64_t ms) { loop().waitUntil(loop().monotonicMs() + ms); }
    bool logEndsWith(const Log& tail) {
        return log.size() >= tail.size() &&
               std::equal(tail.begin(), tail.end(), log.end() - tail.size());
    }
    // The load: the touch keypad screen shown, then the main screen, made topmost in that order,
    // and the main screen takes the activation.
    void showStation() {
        kiosk().showWindow(StationWindow::Touch, WindowShow::Show);
        kiosk().showWindow(StationWindow::Main, WindowShow::Show);
        kiosk().setTopmost(StationWindow::Main, true);
        kiosk().setTopmost(StationWindow::Touch, true);
        kiosk().setForeground(StationWindow::Main);
    }
};

using Sides = ::testing::Types<SimSide, QtSide>;
struct SideNames {
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimSide> ? "Simulated" : "Qt";
    }
};
TYPED_TEST_SUITE(WindowContract, Sides, SideNames);

TYPED_TEST(WindowContract, ActivationChangesReachTheStationInOrderOneAtATime) {
    Kiosk& k = this->kiosk();
    int running = 0, deepest = 0;
    // The activation handler on its storming call: while it waits, the driver touches the touch
    // screen and the card key's handler hands the keyboard back to the main screen.
    bool storm = false;
    k.setWindowProcedure([&](const WindowMessage& m) {
        if (m.message == kWmActivate) this->log.push_back(m.wParam ? "gained" : "lost");
        return 0;
    });
    k.onActivated([&] {
        deepest = std::max(deepest, ++running);
        this->log.push_back("activated");
        if (storm) {
            storm = false;
            this->side.tap(BarePoint(StationWindow::Touch, 1));
            EXPECT_TRUE(this->waitFor([&] { return k.isForeground(StationWindow::Touch); }));
            k.setFocus(StationWindow::Main);
            EXPECT_TRUE(this->waitFor([&] { return k.isForeground(StationWindow::Main); }));
        }
        // The grab of every activation: a double click at (6, 6), on the main screen that has the
        // activation already; it changes nothing and never comes back as an activation.
        k.setCursorPos(6, 6);
        k.mouseEvent(MouseAction::LeftDown);
        k.mouseEvent(MouseAction::LeftUp);
        this->delay(100);
        k.mouseEvent(MouseAction::LeftDown);
        k.mouseEvent(MouseAction::LeftUp);
        --running;
    });

    this->showStation();
    ASSERT_TRUE(this->waitFor([&] {
        return this->logEndsWith({"gained", "activated"});
    })) << ::testing::PrintToString(this->log);

    // The driver touches the touch screen: the main screen loses the activation.
    this->log.clear();
    this->side.tap(BarePoint(StationWindow::Touch));
    ASSERT_TRUE(this->waitFor([&] { return this->logEndsWith({"lost"}); }))
        << ::testing::PrintToString(this->log);
    // The card key's handler gives the main screen the keyboard: the activation comes back.
    k.setFocus(StationWindow::Main);
    ASSERT_TRUE(this->waitFor([&] {
        return this->logEndsWith({"gained", "activated"});
    })) << ::testing::PrintToString(this->log);
    EXPECT_EQ(this->log,
              (Log{Reached(StationWindow::Touch, false, false), "lost", "gained", "activated"}));

    // The same, with the activation leaving and coming back while the handler waits: that loss
    // is found stale, and the activation is handled once more after the handler, not inside it.
    this->log.clear();
    storm = true;
    this->side.tap(BarePoint(StationWindow::Touch, 2));
    ASSERT_TRUE(this->waitFor([&] { return this->logEndsWith({"lost"}); }));
    k.setFocus(StationWindow::Main);
    ASSERT_TRUE(this->waitFor([&] {
        return std::count(this->log.begin(), this->log.end(), std::string("activated")) == 2 &&
               running == 0;
    })) << ::testing::PrintToString(this->log);
    test::RunFor(this->loop(), 500);  // nothing more comes
    const Log expected = {
        Reached(StationWindow::Touch, false, false), "lost",   "gained",   "activated",
        Reached(StationWindow::Touch, false, false), "gained", "activated"};
    EXPECT_EQ(this->log, expected);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(k.activationCounts().deepest, 1);
    EXPECT_TRUE(k.isForeground(StationWindow::Main));
}

TYPED_TEST(WindowContract, ScreensStackAsTheStationShowsThem) {
    Kiosk& k = this->kiosk();
    using W = std::vector<StationWindow>;
    auto stackedAs = [&](const W& order) {
        const bool ok = this->waitFor([&] { return this->side.stacking() == order; });
        if (!ok) {
            std::string seen;
            for (StationWindow w : this->side.stacking())
                seen += std::string(PlaceOf(w).name) + " ";
            ADD_FAILURE() << "stacked as: " << seen;
        }
        return ok;
    };
    // Shown by the load, the touch keypad screen first: it lies above the full-screen main screen.
    this->showStation();
    EXPECT_TRUE(stackedAs({StationWindow::Main, StationWindow::Touch}));

    // The main screen brought to the front after the driver used the touch screen: its touch
    // keypad screen comes up with it.
    this->side.tap(BarePoint(StationWindow::Touch));
    EXPECT_TRUE(this->waitFor([&] { return k.isForeground(StationWindow::Touch); }));
    k.setForeground(StationWindow::Main);
    EXPECT_TRUE(this->waitFor([&] { return k.isForeground(StationWindow::Main); }));
    EXPECT_TRUE(stackedAs({StationWindow::Main, StationWindow::Touch}));

    // The way into the settings screen: out of the band, the settings screen shown and put in it.
    k.setTopmost(StationWindow::Main, false);
    k.setTopmost(StationWindow::Touch, false);
    k.showWindow(StationWindow::Settings, WindowShow::Show);
    k.setTopmost(StationWindow::Settings, true);
    EXPECT_TRUE(stackedAs({StationWindow::Main, StationWindow::Touch, StationWindow::Settings}));
    // The main screen taking the foreground leaves it above the main screen.
    k.setForeground(StationWindow::Main);
    EXPECT_TRUE(stackedAs({StationWindow::Main, StationWindow::Touch, StationWindow::Settings}));
    // A message box lies above all of them, where it is a window.
    if (this->side.openMessageBox()) {
        EXPECT_TRUE(this->waitFor([&] { return this->side.messageBoxOnTop(); }));
        k.setForeground(StationWindow::Main);
        test::RunFor(this->loop(), 200);
        EXPECT_TRUE(this->side.messageBoxOnTop());
    }

    // Closed, the settings screen leaves the station's screens as they were.
    k.showWindow(StationWindow::Settings, WindowShow::Hide);
    k.setTopmost(StationWindow::Main, true);
    k.setTopmost(StationWindow::Touch, true);
    EXPECT_TRUE(stackedAs({StationWindow::Main, StationWindow::Touch}));
}

TYPED_TEST(WindowContract, APressAndADoubleClickReachTheControlDrawnThere) {
    this->showStation();
    ASSERT_TRUE(this->waitFor([&] {
        return this->kiosk().isForeground(StationWindow::Main) &&
               this->side.stacking() ==
                   std::vector<StationWindow>{StationWindow::Main, StationWindow::Touch};
    }));
    struct Case {
        const char* what;
        std::pair<int, int> at;
        bool doubleClick;
        Log reached;
    };
    const Case cases[] = {
        {"the main screen's control",
         ControlPoint(StationWindow::Main),
         false,
         {Reached(StationWindow::Main, true, false)}},
        {"the touch screen's key over the main screen",
         ControlPoint(StationWindow::Touch),
         false,
         {Reached(StationWindow::Touch, true, false)}},
        {"a double click on the touch screen's key",
         ControlPoint(StationWindow::Touch),
         true,
         {Reached(StationWindow::Touch, true, false), Reached(StationWindow::Touch, true, true)}},
        {"a double click on the main screen's control",
         ControlPoint(StationWindow::Main),
         true,
         {Reached(StationWindow::Main, true, false), Reached(StationWindow::Main, true, true)}},
    };
    for (const Case& c : cases) {
        this->log.clear();
        if (c.doubleClick) {
            this->side.doubleTap(c.at);
        } else {
            this->side.tap(c.at);
        }
        EXPECT_TRUE(this->waitFor([&] { return this->log.size() >= c.reached.size(); })) << c.what;
        // Nothing more reaches any screen; the next press is no second click of this one.
        test::RunFor(this->loop(), kDoubleClickGapMs);
        EXPECT_EQ(this->log, c.reached) << c.what;
    }

    // With the settings screen up (the station's way in: out of the band, shown, put in it), a
    // press where it covers the touch screen's key is its own.
    this->kiosk().setTopmost(StationWindow::Main, false);
    this->kiosk().setTopmost(StationWindow::Touch, false);
    this->kiosk().showWindow(StationWindow::Settings, WindowShow::Show);
    this->kiosk().setTopmost(StationWindow::Settings, true);
    ASSERT_TRUE(this->waitFor([&] { return this->side.stacking().size() == 3; }));
    this->log.clear();
    this->side.tap(ControlPoint(StationWindow::Touch));
    EXPECT_TRUE(this->waitFor([&] { return !this->log.empty(); }));
    test::RunFor(this->loop(), 100);
    EXPECT_EQ(this->log, Log{Reached(StationWindow::Settings, false, false)});
    this->log.clear();
    this->side.tap(ControlPoint(StationWindow::Settings));
    EXPECT_TRUE(this->waitFor([&] { return !this->log.empty(); }));
    EXPECT_EQ(this->log, Log{Reached(StationWindow::Settings, true, false)});
}

}  // namespace
}  // namespace ps
