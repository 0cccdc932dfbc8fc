// The kiosk on Qt: the main screen (the top-level widget named "frmMain") becomes a frameless
// full-screen window on top of the others with the pointer hidden, and takes the activation back
// when it loses it. One application-wide event filter is the keyboard hook: each key press goes
// to the hooks as its Windows virtual-key code and is swallowed when a hook says so; releases
// pass. A Linux kiosk session has no taskbar and leaves the display mode to the session, so those
// requests are recorded, not performed; the console hears of one only where the session's screen
// is not the size the station asked for, which the session's owner may set. A QApplication must
// exist first.
//
// A kiosk session has no window manager, so the kiosk stacks the station's screens itself: the
// main screen lowest, the touch keypad screen (owned by it) above it, the settings screen and
// any message box above both, restacked whenever one is shown or brought to the front. On X an
// activation asked for comes back later as an event; the station's own requests to bring a
// screen to the front do nothing while that screen is active or its activation is on the way.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kiosk.h"

class QWidget;

namespace ps {

class QtKiosk : public QObject, public Kiosk {
    Q_OBJECT
  public:
    using LogFn = std::function<void(const std::string&)>;
    explicit QtKiosk(LogFn log = {});
    ~QtKiosk() override;

    std::vector<DisplayMode> displayModes() override;
    DisplayMode currentDisplayMode() override;
    int changeDisplayMode(const DisplayMode& mode) override;
    int32_t findTaskbar() override { return 0; }
    bool setTaskbarVisible(int32_t taskbar, bool visible) override;
    int32_t windowHandle(StationWindow w) override { return static_cast<int32_t>(w) + 1; }
    bool isVisible(StationWindow w) override;
    bool setTopmost(StationWindow w, bool topmost) override;
    void showWindow(StationWindow w, WindowShow how) override;
    bool isMinimized(StationWindow w) override;
    bool isForeground(StationWindow w) override;
    bool setForeground(StationWindow w) override;
    void setFocus(StationWindow w) override;
    void showCursor(bool show) override;
    void setCursorPos(int x, int y) override;
    void mouseEvent(MouseAction action) override;
    WindowProcedure windowProcedure() override { return proc_; }
    void setWindowProcedure(WindowProcedure proc) override { proc_ = std::move(proc); }
    void postMessage(int32_t window, const WindowMessage& msg) override;
    int32_t installKeyboardHook(KeyboardHook hook) override;
    bool removeKeyboardHook(int32_t handle) override;
    void quit() override;

    // The requests recorded instead of performed (display mode, taskbar).
    const std::vector<std::string>& recorded() const { return recorded_; }
    bool cursorHidden() const { return cursorCount_ < 0; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void postActivationDelivery() override;

  private:
    QWidget* window(StationWindow w) const;
    // The window is the active one, or the station asked for its activation a moment ago.
    bool activeOrPending(QWidget* win) const;
    // The station brings one of its windows to the front and gives it the activation.
    void takeActivation(QWidget* win);
    void activationUnderway(QWidget* win);
    // The station's windows in their order, the lowest first; raised once the events pending now
    // have run.
    void restack();
    void postRestack();
    int32_t sendMessage(const WindowMessage& msg);
    bool keyEvent(QEvent* event);
    // said: written to the console too.
    void record(std::string line, bool said = false);

    LogFn log_;
    WindowProcedure proc_;
    std::vector<std::pair<int32_t, KeyboardHook>> hooks_;
    int32_t nextHook_ = 0;
    std::vector<std::string> recorded_;
    int cursorCount_ = 0;
    bool everActivated_ = false;
    // The station screen that had the activation last; -1 when another program took it.
    int lastActive_ = -1;
    bool quitting_ = false;
    QPointer<QWidget> pending_;
    // The window of the program that had the activation last.
    QPointer<QWidget> lastActiveWindow_;
    // A message box shown and not yet drawn: it takes the keyboard once it is on the screen.
    QPointer<QWidget> boxToFocus_;
    QElapsedTimer pendingSince_;
    bool restackPosted_ = false;
};

}  // namespace ps
