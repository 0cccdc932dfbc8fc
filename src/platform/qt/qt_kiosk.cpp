#include "platform/qt/qt_kiosk.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <iostream>

#include "platform/virtual_keys.h"

#ifdef PS_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace ps {
namespace {

constexpr const char* kWindowNames[] = {"frmMain", "frm_Touch", "frmIni"};

// A console program (the simulator) has a Qt application without windows or a pointer.
bool HasWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool OffScreen() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

// How long an activation the station asked for may take to come back from the window system.
// A request that never comes back (another program holds the keyboard) is asked again after it.
constexpr qint64 kActivationUnderwayMs = 1000;

// Gives a shown window the keyboard on X at once. Qt stamps its own request with the time of the
// last event it saw; once a window closing has sent the keyboard back to the root window after
// that time, the X server refuses such a request, and without a window manager the keyboard would
// stay nowhere.
void FocusNow(QWidget* win) {
#ifdef PS_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWindow* native = win->windowHandle();
    if (!x11 || !native || !native->isExposed()) return;
    xcb_connection_t* c = x11->connection();
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(native->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(c);
#else
    (void)win;
#endif
}

}  // namespace

QtKiosk::QtKiosk(LogFn log) : log_(std::move(log)) {
    if (!log_) log_ = [](const std::string& line) { std::cerr << line << std::endl; };
    proc_ = [](const WindowMessage&) { return 0; };
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

QtKiosk::~QtKiosk() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    while (HasWidgets() && cursorCount_ < 0) {
        QGuiApplication::restoreOverrideCursor();
        ++cursorCount_;
    }
}

void QtKiosk::record(std::string line, bool said) {
    if (said) log_("kiosk: " + line);
    recorded_.push_back(std::move(line));
}

QWidget* QtKiosk::window(StationWindow w) const {
    if (!HasWidgets()) return nullptr;
    const char* name = kWindowNames[static_cast<int>(w)];
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String(name)) return top;
    }
    return nullptr;
}

std::vector<DisplayMode> QtKiosk::displayModes() {
    return {currentDisplayMode()};
}

DisplayMode QtKiosk::currentDisplayMode() {
    if (!HasWidgets()) return {};
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QSize size = screen->size() * screen->devicePixelRatio();
    return {size.width(), size.height(), screen->depth()};
}

int QtKiosk::changeDisplayMode(const DisplayMode& m) {
    // At every start and stop: said only where the screen is not of the size asked (a depth the
    // station cannot have is no fault of the screen's).
    const DisplayMode runs = currentDisplayMode();
    const bool differs = runs.width != m.width || runs.height != m.height;
    std::string line = "display mode " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                       " at " + std::to_string(m.bitsPerPixel) +
                       " bits asked; the session keeps its own mode";
    if (differs)
        line += " (" + std::to_string(runs.width) + "x" + std::to_string(runs.height) +
                "; set the session's mode for the station's screen)";
    record(std::move(line), differs);
    return kDisplayChangeFailed;
}

bool QtKiosk::setTaskbarVisible(int32_t, bool visible) {
    record(std::string("taskbar ") + (visible ? "shown" : "hidden") +
           " asked; a kiosk session has no taskbar");
    return false;
}

bool QtKiosk::isVisible(StationWindow w) {
    QWidget* win = window(w);
    return win && win->isVisible();
}

bool QtKiosk::activeOrPending(QWidget* win) const {
    if (!win) return false;
    // While an activation is on its way, the window that has it now is about to lose it.
    if (pending_ && pendingSince_.isValid() && pendingSince_.elapsed() < kActivationUnderwayMs)
        return pending_ == win;
    return QApplication::activeWindow() == win;
}

void QtKiosk::activationUnderway(QWidget* win) {
    pending_ = win;
    pendingSince_.start();
}

void QtKiosk::takeActivation(QWidget* win) {
    if (!win || activeOrPending(win)) return;
    restack();
    win->activateWindow();
    FocusNow(win);
    activationUnderway(win);
}

void QtKiosk::restack() {
    restackPosted_ = false;
    if (!HasWidgets() || OffScreen()) return;
    QWidget* main = window(StationWindow::Main);
    QWidget* touch = window(StationWindow::Touch);
    QWidget* settings = window(StationWindow::Settings);
    // Without a window manager the last window raised lies on top: the main screen first, the
    // touch keypad screen it owns, the settings screen, then message boxes, the modal ones last.
    for (QWidget* w : {main, touch, settings}) {
        if (w && w->isVisible()) w->raise();
    }
    QWidget* modal = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == main || top == touch || top == settings || !top->isVisible()) continue;
        const Qt::WindowType type = top->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
        if (top->isModal()) {
            modal = top;
            continue;
        }
        top->raise();
    }
    if (modal) modal->raise();
}

void QtKiosk::postRestack() {
    if (restackPosted_) return;
    restackPosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { restack(); }, Qt::QueuedConnection);
}

bool QtKiosk::setTopmost(StationWindow w, bool topmost) {
    QWidget* win = window(w);
    if (!win) return false;
    Qt::WindowFlags flags = win->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, topmost);
    if (w == StationWindow::Main) flags.setFlag(Qt::FramelessWindowHint, true);
    // The band means nothing without a window manager: the station's own order does.
    if (topmost && win->isVisible()) postRestack();
    if (flags == win->windowFlags()) return true;
    QWindow* native = win->windowHandle();
    if (native && win->isVisible()) {
        // A shown window changes its stacking in place. New flags given to the widget would
        // unmap and map it again: the full screen would flicker, and the keyboard would leave
        // whatever window had it.
        win->overrideWindowFlags(flags);
        native->setFlags(flags);
        return true;
    }
    win->setWindowFlags(flags);
    return true;
}

void QtKiosk::showWindow(StationWindow w, WindowShow how) {
    QWidget* win = window(w);
    if (!win) return;
    if (how == WindowShow::Hide) {
        const bool hadKeyboard = win->isActiveWindow();
        win->hide();
        // The keyboard goes back to the main screen, as a window manager would hand it to the
        // window beneath; the kiosk session has none.
        QWidget* main = window(StationWindow::Main);
        if (hadKeyboard && w != StationWindow::Main && main && main->isVisible())
            takeActivation(main);
        return;
    }
    if (w == StationWindow::Main) {
        // Shown already: nothing to do. Shown again full screen, the window would be mapped and
        // activated once more, and that activation would come back as a new one.
        if (win->isVisible() && !win->isMinimized() && (OffScreen() || win->isFullScreen())) return;
        // The main screen always fills the screen, without a frame; drawn off-screen nobody
        // sees it, and it keeps the size it is laid out for.
        win->setWindowFlag(Qt::FramelessWindowHint, true);
        if (OffScreen()) {
            win->show();
        } else {
            win->showFullScreen();
            activationUnderway(win);
        }
        postRestack();
        return;
    }
    if (how == WindowShow::Restore) {
        win->showNormal();
    } else {
        win->show();
    }
    postRestack();
    // The operator's screen comes up with the keyboard, as a window opened from the station's
    // own keys does under a window manager; the kiosk session has none to hand it over.
    if (w == StationWindow::Settings) takeActivation(win);
}

bool QtKiosk::isMinimized(StationWindow w) {
    QWidget* win = window(w);
    return win && win->isMinimized();
}

bool QtKiosk::isForeground(StationWindow w) {
    QWidget* win = window(w);
    return win && QApplication::activeWindow() == win;
}

bool QtKiosk::setForeground(StationWindow w) {
    QWidget* win = window(w);
    if (!win) return false;
    takeActivation(win);
    return true;
}

void QtKiosk::setFocus(StationWindow w) {
    if (QWidget* win = window(w)) {
        takeActivation(win);
        if (!win->hasFocus()) win->setFocus();
    }
}

void QtKiosk::showCursor(bool show) {
    const bool wasShown = cursorCount_ >= 0;
    cursorCount_ += show ? 1 : -1;
    const bool isShown = cursorCount_ >= 0;
    if (!HasWidgets()) return;
    if (wasShown && !isShown) QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    if (!wasShown && isShown) QGuiApplication::restoreOverrideCursor();
}

void QtKiosk::setCursorPos(int x, int y) {
    if (HasWidgets()) QCursor::setPos(x, y);
}

void QtKiosk::mouseEvent(MouseAction action) {
    // The station clicks its own screen to take the activation back: the screen under the
    // pointer (the main screen when none is) comes to the front.
    if (action != MouseAction::LeftUp || !HasWidgets()) return;
    QWidget* win = QApplication::topLevelAt(QCursor::pos());
    if (!win) win = window(StationWindow::Main);
    takeActivation(win);
}

int32_t QtKiosk::sendMessage(const WindowMessage& msg) {
    auto proc = proc_;  // the procedure may be replaced while it runs
    return proc ? proc(msg) : 0;
}

void QtKiosk::postActivationDelivery() {
    QMetaObject::invokeMethod(
        this, [this] { deliverActivation(); }, Qt::QueuedConnection);
}

void QtKiosk::postMessage(int32_t window, const WindowMessage& msg) {
    if (window != windowHandle(StationWindow::Main)) return;
    QMetaObject::invokeMethod(
        this, [this, msg] { sendMessage(msg); }, Qt::QueuedConnection);
}

int32_t QtKiosk::installKeyboardHook(KeyboardHook hook) {
    const int32_t handle = ++nextHook_;
    hooks_.emplace_back(handle, std::move(hook));
    return handle;
}

bool QtKiosk::removeKeyboardHook(int32_t handle) {
    for (auto it = hooks_.begin(); it != hooks_.end(); ++it) {
        if (it->first == handle) {
            hooks_.erase(it);
            return true;
        }
    }
    return false;
}

void QtKiosk::quit() {
    quitting_ = true;
    QCoreApplication::exit(0);
}

bool QtKiosk::keyEvent(QEvent* event) {
    if (hooks_.empty()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    const bool alt = (key->modifiers() & Qt::AltModifier) || key->key() == Qt::Key_Alt;
    KeyHookEvent ev;
    ev.message = press ? (alt ? kWmSysKeyDown : kWmKeyDown) : (alt ? kWmSysKeyUp : kWmKeyUp);
    ev.vkCode = VirtualKeyFromQtKey(key->key(), (key->modifiers() & Qt::KeypadModifier) != 0);
    ev.scanCode = static_cast<int32_t>(key->nativeScanCode());
    ev.time = static_cast<uint32_t>(key->timestamp());
    auto hook = hooks_.back().second;  // the hook may take itself out while it runs
    return hook(ev) != 0;
}

bool QtKiosk::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A key reaches the window first and its widgets after; the hook sees it once.
            if (watched->isWindowType()) return keyEvent(event);
            return false;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: {
            if (!watched->isWidgetType()) return false;
            int which = -1;
            for (int i = 0; i < 3; ++i) {
                if (watched == window(static_cast<StationWindow>(i))) which = i;
            }
            const bool active = event->type() == QEvent::WindowActivate;
            // The activation on its way has arrived, or another one overtook it.
            if (active && static_cast<QWidget*>(watched)->isWindow()) {
                pending_ = nullptr;
                lastActiveWindow_ = static_cast<QWidget*>(watched);
            }
            if (which < 0) return false;
            if (which == static_cast<int>(StationWindow::Main)) {
                // The main screen's activation event: at its first activation and when the
                // activation comes back from another screen of the station. Both reach the
                // station once Qt has finished moving the activation, one at a time.
                const bool activated =
                    active && (!everActivated_ || (lastActive_ >= 0 && lastActive_ != which));
                if (active) everActivated_ = true;
                mainActivationChanged(active, activated);
            }
            if (active) lastActive_ = which;
            return false;
        }
        case QEvent::MouseButtonPress: {
            // A press on a window that is not the active one makes the X platform ask for its
            // activation: it is on its way from now on.
            if (!watched->isWindowType() || OffScreen()) return false;
            auto* pressed = static_cast<QWindow*>(watched);
            if (pressed == QGuiApplication::focusWindow()) return false;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->windowHandle() == pressed) activationUnderway(top);
            }
            return false;
        }
        case QEvent::Hide: {
            // A window of the station that had the keyboard last closes: the keyboard goes to the
            // window it belongs to, else to the main screen, as a window manager would hand it
            // to the window beneath; the kiosk session has none. (Qt may have taken the
            // activation from it already.)
            if (!watched->isWidgetType()) return false;
            auto* gone = static_cast<QWidget*>(watched);
            if (!gone->isWindow() || lastActiveWindow_ != gone) return false;
            QPointer<QWidget> next =
                gone->parentWidget() ? gone->parentWidget()->window() : nullptr;
            if (!next || !next->isVisible()) next = window(StationWindow::Main);
            if (!next || next == gone) return false;
            QMetaObject::invokeMethod(
                this,
                [this, next] {
                    if (!next || !next->isVisible()) return;
                    // Qt may count the window as active already while the server has the
                    // keyboard on its root window.
                    FocusNow(next);
                    if (QApplication::activeWindow() != next) takeActivation(next);
                },
                Qt::QueuedConnection);
            return false;
        }
        case QEvent::Show: {
            // A window shown goes where the station's order puts it; the touch keypad screen
            // belongs to the main screen, so that a window manager keeps it above it too.
            if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
                return false;
            QWidget* touch = window(StationWindow::Touch);
            QWidget* main = window(StationWindow::Main);
            if (watched == touch && main && touch->windowHandle() && main->windowHandle() &&
                touch->windowHandle()->transientParent() != main->windowHandle())
                touch->windowHandle()->setTransientParent(main->windowHandle());
            // A message box comes up with the keyboard. Qt asks X for it with the time of the
            // last event it saw, which X refuses when the station itself moved the keyboard
            // since (FocusNow): the box would show with the keyboard elsewhere.
            if (qobject_cast<QDialog*>(watched)) boxToFocus_ = static_cast<QWidget*>(watched);
            postRestack();
            return false;
        }
        case QEvent::Expose: {
            // The box on the screen: now X can give it the keyboard.
            if (!boxToFocus_ || !watched->isWindowType()) return false;
            auto* native = static_cast<QWindow*>(watched);
            if (boxToFocus_->windowHandle() != native || !native->isExposed() ||
                !boxToFocus_->isVisible())
                return false;
            QWidget* box = boxToFocus_;
            boxToFocus_ = nullptr;
            FocusNow(box);
            if (QApplication::activeWindow() != box) {
                box->activateWindow();
                activationUnderway(box);
            }
            return false;
        }
        case QEvent::ApplicationStateChange:
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) lastActive_ = -1;
            return false;
        case QEvent::Close:
            if (!quitting_ && watched == window(StationWindow::Main)) {
                // The window system closes the main screen: the station's unload runs and ends
                // the program itself.
                event->ignore();
                notifyCloseRequested();
                return true;
            }
            return false;
        default:
            return false;
    }
}

}  // namespace ps
