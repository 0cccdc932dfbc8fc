#include "platform/qt/qt_kiosk.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <iostream>

#include "platform/virtual_keys.h"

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

void QtKiosk::record(std::string line) {
    log_("kiosk: " + line);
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
    record("display mode " + std::to_string(m.width) + "x" + std::to_string(m.height) + " at " +
           std::to_string(m.bitsPerPixel) + " bits asked; the session keeps its own mode");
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

bool QtKiosk::setTopmost(StationWindow w, bool topmost) {
    QWidget* win = window(w);
    if (!win) return false;
    Qt::WindowFlags flags = win->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, topmost);
    if (w == StationWindow::Main) flags.setFlag(Qt::FramelessWindowHint, true);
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
            main->activateWindow();
        return;
    }
    if (w == StationWindow::Main) {
        // The main screen always fills the screen, without a frame; drawn off-screen nobody
        // sees it, and it keeps the size it is laid out for.
        win->setWindowFlag(Qt::FramelessWindowHint, true);
        if (OffScreen()) {
            win->show();
        } else {
            win->showFullScreen();
        }
        return;
    }
    if (how == WindowShow::Restore) {
        win->showNormal();
    } else {
        win->show();
    }
    // The operator's screen comes up with the keyboard, as a window opened from the station's
    // own keys does under a window manager; the kiosk session has none to hand it over.
    if (w == StationWindow::Settings) {
        if (!OffScreen()) win->raise();
        win->activateWindow();
    }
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
    if (!OffScreen()) win->raise();
    win->activateWindow();
    return true;
}

void QtKiosk::setFocus(StationWindow w) {
    if (QWidget* win = window(w)) {
        win->activateWindow();
        win->setFocus();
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
    if (!win) return;
    if (!OffScreen()) win->raise();
    win->activateWindow();
}

int32_t QtKiosk::sendMessage(const WindowMessage& msg) {
    auto proc = proc_;  // the procedure may be replaced while it runs
    return proc ? proc(msg) : 0;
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
            if (which < 0) return false;
            const bool active = event->type() == QEvent::WindowActivate;
            if (which == static_cast<int>(StationWindow::Main)) {
                // The main screen's activation event: at its first activation and when the
                // activation comes back from another screen of the station.
                const bool activated =
                    active && (!everActivated_ || (lastActive_ >= 0 && lastActive_ != which));
                if (active) everActivated_ = true;
                // Both reach the station once Qt has finished moving the activation: their
                // handlers wait with events running, and an activation handled inside another
                // corrupts Qt's own bookkeeping of the active window.
                QMetaObject::invokeMethod(
                    this,
                    [this, active, activated] {
                        sendMessage({kWmActivate, active ? 1 : 0, 0});
                        if (activated) notifyActivated();
                    },
                    Qt::QueuedConnection);
            }
            if (active) lastActive_ = which;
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
