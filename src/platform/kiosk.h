// The kiosk side of the window system: the station's screens kept on top and in front, the
// display mode, the taskbar, the mouse pointer, the main screen's message route (its window
// procedure) and the system-wide keyboard hook. The real one runs on Qt, the simulated one
// records every request so tests can read the sequence back.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ps {

// The station's top-level screens.
enum class StationWindow { Main, Touch, Settings };

// How a window is shown (the ShowWindow commands the station uses).
enum class WindowShow { Hide = 0, Show = 5, Restore = 9 };

// Pointer button events (the mouse_event flags the station uses).
enum class MouseAction { LeftDown = 2, LeftUp = 4 };

struct DisplayMode {
    int width = 0;   // pixels
    int height = 0;  // pixels
    int bitsPerPixel = 0;
    bool operator==(const DisplayMode&) const = default;
};

// Result of a display-mode request: 0 when the change was made.
inline constexpr int kDisplayChangeDone = 0;
inline constexpr int kDisplayChangeFailed = -1;

// A message to the main screen: the activation change and what outside libraries post to it.
struct WindowMessage {
    uint32_t message = 0;
    int32_t wParam = 0;
    int32_t lParam = 0;
    // The number its poster's keeper put it on disk under (CoinMachineLibrary::keepPosts), 0 for
    // none.
    uint64_t kept = 0;
};
inline constexpr uint32_t kWmActivate = 6;  // wParam 0: the window loses the activation

// One key event as the keyboard hook sees it.
struct KeyHookEvent {
    uint32_t message = 0;  // kWmKeyDown, kWmKeyUp, kWmSysKeyDown, kWmSysKeyUp
    int32_t vkCode = 0;    // Windows virtual-key code
    int32_t scanCode = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
};
inline constexpr uint32_t kWmKeyDown = 0x100;
inline constexpr uint32_t kWmKeyUp = 0x101;
inline constexpr uint32_t kWmSysKeyDown = 0x104;  // a press with Alt held
inline constexpr uint32_t kWmSysKeyUp = 0x105;

class Kiosk {
  public:
    // A window procedure returns its result; whatever it does not handle it hands on to the
    // procedure it replaced.
    using WindowProcedure = std::function<int32_t(const WindowMessage&)>;
    // A keyboard hook returns non-zero to swallow the event.
    using KeyboardHook = std::function<int32_t(const KeyHookEvent&)>;

    virtual ~Kiosk() = default;

    // Display: the modes the display reports (in its order), the mode in force, and a request for
    // another mode. A change lasts for this session only; it is never saved as the user's setting.
    virtual std::vector<DisplayMode> displayModes() = 0;
    virtual DisplayMode currentDisplayMode() = 0;
    virtual int changeDisplayMode(const DisplayMode& mode) = 0;

    // The taskbar window: its handle, 0 when there is none.
    virtual int32_t findTaskbar() = 0;
    virtual bool setTaskbarVisible(int32_t taskbar, bool visible) = 0;

    // The station's screens.
    virtual int32_t windowHandle(StationWindow w) = 0;
    virtual bool isVisible(StationWindow w) = 0;
    virtual bool setTopmost(StationWindow w, bool topmost) = 0;
    virtual void showWindow(StationWindow w, WindowShow how) = 0;
    virtual bool isMinimized(StationWindow w) = 0;
    virtual bool isForeground(StationWindow w) = 0;
    virtual bool setForeground(StationWindow w) = 0;
    virtual void setFocus(StationWindow w) = 0;

    // Pointer. showCursor counts like the system's display counter: shown while it is 0 or more.
    virtual void showCursor(bool show) = 0;
    virtual void setCursorPos(int x, int y) = 0;
    virtual void mouseEvent(MouseAction action) = 0;

    // The main screen's window procedure: every message to the main screen goes to it.
    virtual WindowProcedure windowProcedure() = 0;
    virtual void setWindowProcedure(WindowProcedure proc) = 0;
    // Queues a message for the main screen; it reaches the window procedure from the event loop.
    virtual void postMessage(int32_t window, const WindowMessage& msg) = 0;

    // The system-wide keyboard hook: returns its handle, 0 when it could not be installed. The
    // newest hook sees each key first.
    virtual int32_t installKeyboardHook(KeyboardHook hook) = 0;
    virtual bool removeKeyboardHook(int32_t handle) = 0;

    // The main screen became the active screen; the window system asks to close it.
    void onActivated(std::function<void()> fn) { activated_ = std::move(fn); }
    void onCloseRequested(std::function<void()> fn) { closeRequested_ = std::move(fn); }

    // Ends the program at once.
    virtual void quit() = 0;

    // What the activation handling has done so far: the changes handed to the station (each a
    // WM_ACTIVATE to the window procedure), the activation events among them, and the most
    // window-procedure calls and activation events ever running at once, one inside another's
    // wait (1: never nested).
    struct ActivationCounts {
        int gained = 0;
        int lost = 0;
        int activated = 0;
        int deepest = 0;
    };
    const ActivationCounts& activationCounts() const { return counts_; }

  protected:
    // The platform reports each change of the main screen's activation as the window system
    // delivers it; fromStation says the activation came from another screen of the station (or
    // is the first one), which raises the activation event. The station hears of the change
    // later, from the event loop (see deliverActivation).
    void mainActivationChanged(bool active, bool fromStation);
    // The platform runs deliverActivation from its event loop, after the events pending now.
    virtual void postActivationDelivery() = 0;
    // Hands the station what changed since the last delivery, one change at a time and never
    // inside another delivery: a change that comes while a handler runs (inside its wait) is
    // kept and handed over once that handler has returned. Each change is checked against the
    // activation as it stands now: a loss that the main screen has already won back, or a gain
    // it has already lost again, is dropped.
    void deliverActivation();
    // The main screen's window procedure, called from the event loop.
    int32_t callWindowProcedure(const WindowMessage& msg);
    void notifyActivated();
    void notifyCloseRequested() {
        if (closeRequested_) closeRequested_();
    }

  private:
    std::function<void()> activated_;
    std::function<void()> closeRequested_;
    bool gainPending_ = false;
    bool lossPending_ = false;
    bool raisePending_ = false;
    bool deliveryPosted_ = false;
    bool delivering_ = false;
    // Activation handlers (window procedure, activation event) running now, one inside another.
    int handling_ = 0;
    ActivationCounts counts_;
};

}  // namespace ps
