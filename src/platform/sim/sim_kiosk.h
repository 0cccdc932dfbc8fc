// The simulated window system of the kiosk: keeps what the station asked for (display mode,
// taskbar, topmost screens, pointer, window procedure, keyboard hooks) and writes every request
// into a journal in order, so tests can check the sequences of the start-up and the shut-down.
// Tests play the user and the window system: key presses through the hooks, activation changes,
// taps where a window is drawn, a close request. The screens stack as the window system stacks
// them: a screen shown or brought to the front goes on top of its band (the topmost screens
// above the others), and the touch keypad screen, owned by the main screen, stays above it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kiosk.h"
#include "platform/sim/sim_event_loop.h"

namespace ps {

class SimKiosk : public Kiosk {
  public:
    explicit SimKiosk(SimEventLoop& loop);

    std::vector<DisplayMode> displayModes() override { return modes_; }
    DisplayMode currentDisplayMode() override { return current_; }
    int changeDisplayMode(const DisplayMode& mode) override;
    int32_t findTaskbar() override { return taskbar_; }
    bool setTaskbarVisible(int32_t taskbar, bool visible) override;
    int32_t windowHandle(StationWindow w) override;
    bool isVisible(StationWindow w) override { return visible_[w]; }
    bool setTopmost(StationWindow w, bool topmost) override;
    void showWindow(StationWindow w, WindowShow how) override;
    bool isMinimized(StationWindow w) override { return minimized_[w]; }
    bool isForeground(StationWindow w) override { return foreground_ == static_cast<int>(w); }
    bool setForeground(StationWindow w) override;
    void setFocus(StationWindow w) override;
    void showCursor(bool show) override;
    void setCursorPos(int x, int y) override;
    void mouseEvent(MouseAction action) override;
    WindowProcedure windowProcedure() override { return proc_; }
    void setWindowProcedure(WindowProcedure proc) override;
    void postMessage(int32_t window, const WindowMessage& msg) override;
    // The process was killed: the messages queued for it die with its queue.
    void dropPostedMessages() { ++postGeneration_; }
    int32_t installKeyboardHook(KeyboardHook hook) override;
    bool removeKeyboardHook(int32_t handle) override;
    void quit() override;

    // What the station asked for, in order ("setTopmost Main on", "setCursorPos 6,6" ...).
    const std::vector<std::string>& journal() const { return journal_; }
    // The virtual time (monotonic ms) of each journal entry.
    const std::vector<int64_t>& journalTimes() const { return times_; }
    void clearJournal() {
        journal_.clear();
        times_.clear();
    }
    void note(std::string entry);

    // The machine as the test sets it up.
    void setDisplayModes(std::vector<DisplayMode> modes) { modes_ = std::move(modes); }
    void setCurrentDisplayMode(DisplayMode m) { current_ = m; }
    void setDisplayChangeResult(int r) { changeResult_ = r; }
    void setTaskbar(int32_t handle) { taskbar_ = handle; }
    void setMinimized(StationWindow w, bool on) { minimized_[w] = on; }

    // What is in force now.
    bool taskbarVisible() const { return taskbarVisible_; }
    bool topmost(StationWindow w) const;
    bool cursorShown() const { return cursorCount_ >= 0; }
    std::pair<int, int> cursorPos() const { return cursor_; }
    const std::vector<std::pair<int, int>>& cursorPath() const { return cursorPath_; }
    size_t keyboardHookCount() const { return hooks_.size(); }
    bool quitRequested() const { return quit_; }
    // Messages the station's procedures handed on to the platform's own procedure.
    const std::vector<WindowMessage>& passedMessages() const { return passedMessages_; }
    // Key presses no hook swallowed (virtual-key codes).
    const std::vector<int>& passedKeys() const { return passedKeys_; }

    // The user at the keyboard: a press or a release through the hooks, newest hook first.
    // True when a hook swallowed it.
    bool pressKey(int vk, bool alt = false);
    bool releaseKey(int vk, bool alt = false);
    // The window system: a station screen or another program (nullopt) takes the activation.
    // The change reaches the main screen's window procedure from the event loop.
    void activate(StationWindow w);
    void activateOtherProgram();
    void requestClose() { notifyCloseRequested(); }
    // Where a screen is drawn (pixels); a screen without a place is hit by no tap.
    void setGeometry(StationWindow w, int x, int y, int width, int height);
    // What a screen does with a tap: the point in the screen's own pixels, and whether it is the
    // second press of a double tap.
    using PointerHandler = std::function<void(int x, int y, bool doubleClick)>;
    void onPointer(StationWindow w, PointerHandler fn) { pointer_[w] = std::move(fn); }
    // A finger on the screen: the shown screen on top at the point takes the activation and the
    // tap. False when no screen is drawn there.
    bool tap(int x, int y);
    bool doubleTap(int x, int y);
    // The shown screens, the lowest first.
    std::vector<StationWindow> stacking() const;
    // The shown screen on top at a point.
    std::optional<StationWindow> windowAt(int x, int y) const;
    // A message delivered at once to the main screen's window procedure.
    int32_t sendMessage(const WindowMessage& msg);

  protected:
    void postActivationDelivery() override;

  private:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    static const char* nameOf(StationWindow w);
    bool key(uint32_t message, int vk);
    void moveActivation(int to);
    // Brings a screen to the top of its band, its owned screen above it.
    void bringToFront(StationWindow w);
    void keepOwnedAbove();
    void press(StationWindow w, int x, int y, bool doubleClick);

    SimEventLoop& loop_;
    std::vector<std::string> journal_;
    std::vector<int64_t> times_;
    std::vector<DisplayMode> modes_;
    DisplayMode current_{1920, 1080, 32};
    int changeResult_ = kDisplayChangeDone;
    int32_t taskbar_ = 0x10010;
    bool taskbarVisible_ = true;
    std::map<StationWindow, bool> visible_, minimized_, topmost_;
    // Every screen, shown or not, the lowest first.
    std::vector<StationWindow> order_{StationWindow::Main, StationWindow::Touch,
                                      StationWindow::Settings};
    std::map<StationWindow, Rect> geometry_;
    std::map<StationWindow, PointerHandler> pointer_;
    int foreground_ = -1;  // a StationWindow, or -1 for another program
    bool everActivated_ = false;
    int cursorCount_ = 0;
    std::pair<int, int> cursor_{0, 0};
    std::vector<std::pair<int, int>> cursorPath_;
    WindowProcedure proc_;
    std::vector<WindowMessage> passedMessages_;
    std::vector<std::pair<int32_t, KeyboardHook>> hooks_;
    int32_t nextHook_ = 0;
    std::vector<int> passedKeys_;
    bool quit_ = false;
    uint64_t postGeneration_ = 0;
};

}  // namespace ps
