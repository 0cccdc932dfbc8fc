/*
 * Simulates the kiosk's desktop for the station: each call the station makes is noted in a journal
 * with its virtual time, and window state is kept in maps plus order_, a back-to-front stacking
 * list. Topmost screens form a band at the front end of order_, which bringToFront and setTopmost
 * respect, and keepOwnedAbove puts Touch back in front of Main after each reorder. Taps and the
 * pointer find their screen through stacking and geometry, then move activation, which reports the
 * main screen's activation changes. Messages to the main window pass through the event loop and
 * are dropped if postGeneration_ changed since they were queued; keys go to the newest hook first.
 */
#include "platform/sim/sim_kiosk.h"

#include <algorithm>

namespace ps {

SimKiosk::SimKiosk(SimEventLoop& loop) : loop_(loop) {
    modes_ = {{640, 480, 8}, {1024, 768, 16}, {1440, 900, 24}, {1440, 900, 32}, {1920, 1080, 32}};
    // The platform's own procedure of the main screen: takes every message it is handed.
    proc_ = [this](const WindowMessage& m) {
        // Messages land here only until setWindowProcedure replaces this procedure;
        // passedMessages_ then stops growing.
        passedMessages_.push_back(m);
        return 0;
    };
}

void SimKiosk::note(std::string entry) {
    journal_.push_back(std::move(entry));
    // times_ runs parallel to journal_: entry i was noted at times_[i] on the loop's monotonic
    // clock.
    times_.push_back(loop_.monotonicMs());
}

const char* SimKiosk::nameOf(StationWindow w) {
    switch (w) {
        case StationWindow::Main:
            return "Main";
        case StationWindow::Touch:
            return "Touch";
        case StationWindow::Settings:
            return "Settings";
    }
    return "?";
}

int SimKiosk::changeDisplayMode(const DisplayMode& m) {
    note("changeDisplayMode " + std::to_string(m.width) + "x" + std::to_string(m.height) + "x" +
         std::to_string(m.bitsPerPixel));
    // Only kDisplayChangeDone changes the current mode; any other result leaves it as it was and
    // is handed back to the caller.
    if (changeResult_ == kDisplayChangeDone) current_ = m;
    return changeResult_;
}

bool SimKiosk::setTaskbarVisible(int32_t taskbar, bool visible) {
    note(std::string("setTaskbarVisible ") + (visible ? "show" : "hide"));
    // The call is noted even when it fails: a zero handle or one other than taskbar_ returns false
    // and leaves visibility unchanged.
    if (taskbar == 0 || taskbar != taskbar_) return false;
    taskbarVisible_ = visible;
    return true;
}

int32_t SimKiosk::windowHandle(StationWindow w) {
    // Each window gets 0x100 times its enum value plus one, so handles are fixed and distinct;
    // postMessage compares against Main's.
    return 0x100 * (static_cast<int32_t>(w) + 1);
}

bool SimKiosk::setTopmost(StationWindow w, bool on) {
    note(std::string("setTopmost ") + nameOf(w) + (on ? " on" : " off"));
    topmost_[w] = on;
    // Into the band: on top of everything; out of it: on top of the screens outside it.
    order_.erase(std::find(order_.begin(), order_.end(), w));
    auto at = order_.end();
    if (!on)
        at = std::find_if(order_.begin(), order_.end(),
                          [this](StationWindow o) { return topmost(o); });
    order_.insert(at, w);
    keepOwnedAbove();
    return true;
}

void SimKiosk::bringToFront(StationWindow w) {
    order_.erase(std::find(order_.begin(), order_.end(), w));
    auto at = order_.end();
    // A screen outside the topmost band stops below it, so raising it never covers a topmost
    // screen.
    if (!topmost(w))
        at = std::find_if(order_.begin(), order_.end(),
                          [this](StationWindow o) { return topmost(o); });
    order_.insert(at, w);
    keepOwnedAbove();
}

void SimKiosk::keepOwnedAbove() {
    // The touch keypad screen belongs to the main screen: it never lies beneath it.
    auto main = std::find(order_.begin(), order_.end(), StationWindow::Main);
    auto touch = std::find(order_.begin(), order_.end(), StationWindow::Touch);
    // Touch already after Main in order_ is in front and needs nothing; otherwise it is moved to
    // sit directly in front of Main.
    if (touch > main) return;
    order_.erase(touch);
    // Main is looked up again because erasing Touch invalidated the earlier iterator.
    main = std::find(order_.begin(), order_.end(), StationWindow::Main);
    order_.insert(main + 1, StationWindow::Touch);
}

std::vector<StationWindow> SimKiosk::stacking() const {
    std::vector<StationWindow> shown;
    // Keeps back-to-front order and leaves out screens never shown or since hidden.
    for (StationWindow w : order_) {
        auto it = visible_.find(w);
        if (it != visible_.end() && it->second) shown.push_back(w);
    }
    return shown;
}

void SimKiosk::setGeometry(StationWindow w, int x, int y, int width, int height) {
    geometry_[w] = {x, y, width, height};
}

std::optional<StationWindow> SimKiosk::windowAt(int x, int y) const {
    const auto shown = stacking();
    // Walks from the front, so the frontmost screen covering the point wins; a screen with no
    // geometry is skipped.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        auto g = geometry_.find(*it);
        if (g == geometry_.end()) continue;
        const Rect& r = g->second;
        // Right and bottom edges are exclusive: a screen at x 0 with width 640 covers x 0 to 639.
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return *it;
    }
    return std::nullopt;
}

void SimKiosk::press(StationWindow w, int x, int y, bool doubleClick) {
    auto fn = pointer_.find(w);
    if (fn == pointer_.end() || !fn->second) return;
    // The handler gets coordinates relative to the screen's top-left corner.
    const Rect& r = geometry_[w];
    auto handler = fn->second;  // the handler may replace itself
    handler(x - r.x, y - r.y, doubleClick);
}

bool SimKiosk::tap(int x, int y) {
    const auto w = windowAt(x, y);
    if (!w) return false;
    // A press on a screen brings it to the front and makes it the active one.
    bringToFront(*w);
    moveActivation(static_cast<int>(*w));
    press(*w, x, y, false);
    return true;
}

bool SimKiosk::doubleTap(int x, int y) {
    const auto w = windowAt(x, y);
    if (!w) return false;
    bringToFront(*w);
    moveActivation(static_cast<int>(*w));
    // A plain press comes first, then the one flagged as a double click.
    press(*w, x, y, false);
    press(*w, x, y, true);
    return true;
}

bool SimKiosk::topmost(StationWindow w) const {
    auto it = topmost_.find(w);
    return it != topmost_.end() && it->second;
}

void SimKiosk::showWindow(StationWindow w, WindowShow how) {
    const char* kind = how == WindowShow::Restore ? " Restore"
                       : how == WindowShow::Hide  ? " Hide"
                                                  : " Show";
    note(std::string("showWindow ") + nameOf(w) + kind);
    const bool wasVisible = visible_[w];
    visible_[w] = how != WindowShow::Hide;
    // Only a change from hidden to shown raises the screen; showing one already visible leaves the
    // stacking alone.
    if (!wasVisible && visible_[w]) bringToFront(w);
    // Only Restore clears minimized_; Show and Hide keep it.
    if (how == WindowShow::Restore) minimized_[w] = false;
}

bool SimKiosk::setForeground(StationWindow w) {
    note(std::string("setForeground ") + nameOf(w));
    bringToFront(w);
    moveActivation(static_cast<int>(w));
    return true;
}

void SimKiosk::setFocus(StationWindow w) {
    note(std::string("setFocus ") + nameOf(w));
    // The window with the keyboard focus is the active one, and in front.
    if (foreground_ != static_cast<int>(w)) bringToFront(w);
    moveActivation(static_cast<int>(w));
}

void SimKiosk::showCursor(bool show) {
    note(std::string("showCursor ") + (show ? "on" : "off"));
    // A counter, not a flag: after two hides it takes two shows to return to the starting count.
    cursorCount_ += show ? 1 : -1;
}

void SimKiosk::setCursorPos(int x, int y) {
    note("setCursorPos " + std::to_string(x) + "," + std::to_string(y));
    cursor_ = {x, y};
    // Every position is kept in order, so a test can check the whole path the pointer took.
    cursorPath_.push_back(cursor_);
}

void SimKiosk::mouseEvent(MouseAction action) {
    note(std::string("mouse ") + (action == MouseAction::LeftDown ? "LeftDown" : "LeftUp"));
    // The station's own click makes the screen under the pointer the active one, where a screen
    // is drawn there; it reaches none of the screen's controls.
    if (action != MouseAction::LeftUp) return;
    const auto w = windowAt(cursor_.first, cursor_.second);
    // A release over the screen already active changes nothing.
    if (w && foreground_ != static_cast<int>(*w)) {
        bringToFront(*w);
        moveActivation(static_cast<int>(*w));
    }
}

void SimKiosk::setWindowProcedure(WindowProcedure proc) {
    note("setWindowProcedure");
    proc_ = std::move(proc);
}

void SimKiosk::postMessage(int32_t window, const WindowMessage& msg) {
    // Posts to any handle other than Main's are dropped without running.
    if (window != windowHandle(StationWindow::Main)) return;
    // The generation is taken at post time; if postGeneration_ has moved on by the time the loop
    // runs this, the message is dropped.
    loop_.post([this, msg, generation = postGeneration_] {
        if (generation == postGeneration_) sendMessage(msg);
    });
}

int32_t SimKiosk::sendMessage(const WindowMessage& msg) {
    auto proc = proc_;  // the procedure may be replaced while it runs
    return proc ? proc(msg) : 0;
}

void SimKiosk::postActivationDelivery() {
    // Activation is delivered on a later turn of the loop, not inside the caller.
    loop_.post([this] { deliverActivation(); });
}

int32_t SimKiosk::installKeyboardHook(KeyboardHook hook) {
    // Handles come from a counter that only increases, so a removed hook's handle is not handed
    // out again.
    const int32_t handle = ++nextHook_;
    note("installKeyboardHook " + std::to_string(handle));
    hooks_.emplace_back(handle, std::move(hook));
    return handle;
}

bool SimKiosk::removeKeyboardHook(int32_t handle) {
    note("removeKeyboardHook " + std::to_string(handle));
    for (auto it = hooks_.begin(); it != hooks_.end(); ++it) {
        if (it->first == handle) {
            hooks_.erase(it);
            return true;
        }
    }
    // An unknown or already removed handle returns false, after being noted.
    return false;
}

void SimKiosk::quit() {
    note("quit");
    quit_ = true;
}

bool SimKiosk::key(uint32_t message, int vk) {
    KeyHookEvent ev;
    ev.message = message;
    ev.vkCode = vk;
    // The hook sees the virtual monotonic time cut to 32 bits.
    ev.time = static_cast<uint32_t>(loop_.monotonicMs());
    if (!hooks_.empty()) {
        // Only the newest hook runs; a nonzero result swallows the key, which then is not recorded
        // as passed.
        auto hook = hooks_.back().second;  // the hook may take itself out while it runs
        if (hook(ev) != 0) return true;
    }
    // Only presses that get through are recorded; releases leave no trace.
    if (message == kWmKeyDown || message == kWmSysKeyDown) passedKeys_.push_back(vk);
    return false;
}

bool SimKiosk::pressKey(int vk, bool alt) {
    // With alt the system variants of the key messages are sent.
    return key(alt ? kWmSysKeyDown : kWmKeyDown, vk);
}

bool SimKiosk::releaseKey(int vk, bool alt) {
    return key(alt ? kWmSysKeyUp : kWmKeyUp, vk);
}

void SimKiosk::activate(StationWindow w) {
    moveActivation(static_cast<int>(w));
}

void SimKiosk::activateOtherProgram() {
    // -1 stands for another program holding the activation.
    moveActivation(-1);
}

void SimKiosk::moveActivation(int to) {
    const int from = foreground_;
    // Moving to the holder already active reports nothing.
    if (from == to) return;
    foreground_ = to;
    const int main = static_cast<int>(StationWindow::Main);
    // Main losing activation is reported with raise false, before any gain.
    if (from == main) mainActivationChanged(false, false);
    if (to == main) {
        // The main screen's activation event comes at its first activation and whenever the
        // activation comes back from another screen of the station, not from another program.
        const bool raise = !everActivated_ || from != -1;
        everActivated_ = true;
        mainActivationChanged(true, raise);
    }
}

}  // namespace ps
