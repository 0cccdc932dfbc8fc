/*
 * Turns a Qt key event into the station's virtual-key code and shift bits and delivers it to one
 * control of the screen model. RouteStationKey first tries the model's focused control, if it lies
 * on the given window and takes keys. Failing that, it walks the fallbacks in order and stops at
 * the first that takes the key. OnWindow decides which window a control lies on from its name
 * alone.
 */
#include "ui/view/station_keys.h"

#include <QKeyEvent>

#include "platform/virtual_keys.h"

namespace ps {

// Bits are combined, so Shift+Alt gives 5 and Ctrl+Shift gives 3.
int16_t ShiftState(Qt::KeyboardModifiers m) {
    int16_t shift = 0;
    if (m & Qt::ShiftModifier) shift |= 1;
    if (m & Qt::ControlModifier) shift |= 2;
    if (m & Qt::AltModifier) shift |= 4;
    return shift;
}

namespace {

// The main screen's controls carry no screen name; the other screens' carry theirs and a dot.
bool OnWindow(std::string_view control, std::string_view window) {
    if (control == window) return true;
    // On the main screen any name without a dot counts: "Text1" does, "frm_Touch.Label77" does
    // not.
    if (window == "frmMain") return control.find('.') == std::string_view::npos;
    // The dot must follow right after the window name, so "frm_Touch.Picture5" lies on "frm_Touch"
    // but "frm_TouchX.a" does not.
    return control.size() > window.size() && control.starts_with(window) &&
           control[window.size()] == '.';
}

}  // namespace

bool RouteStationKey(Screen& screen, const QKeyEvent& key, std::string_view window,
                     std::initializer_list<std::string_view> fallbacks) {
    const int16_t keyCode =
        VirtualKeyFromQtKey(key.key(), (key.modifiers() & Qt::KeypadModifier) != 0);
    // A key the station has no code for goes back to the caller unhandled.
    if (keyCode == 0) return false;  // no key of the station's keyboard
    const int16_t shift = ShiftState(key.modifiers());
    const std::string& focus = screen.focus();
    if (OnWindow(focus, window) && screen.takesKeys(focus)) {
        screen.keyDown(focus, keyCode, shift);
        return true;
    }
    for (std::string_view name : fallbacks) {
        const Control* c = screen.find(name);
        // A fallback the model cannot find is still tried when it takes keys; one that is found
        // but hidden is passed over.
        if ((!c || c->visible()) && screen.takesKeys(name)) {
            screen.keyDown(name, keyCode, shift);
            return true;
        }
    }
    return false;
}

}  // namespace ps
