// Keys the window system hands a screen while the keyboard hook is out: each goes to the control
// of that screen that holds the keyboard, as the station's key event (virtual-key code and shift
// state 1 Shift, 2 Ctrl, 4 Alt). While the hook is in it takes every key first and none comes
// here.
#pragma once

#include <Qt>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "ui/screen.h"

class QKeyEvent;

namespace ps {

// The station's shift state of a key or a click: 1 Shift, 2 Ctrl, 4 Alt.
int16_t ShiftState(Qt::KeyboardModifiers m);

// The key to the control holding the model's focus when it lies on this screen ("frmMain", or
// "frm_Touch" whose controls are "frm_Touch.<name>") and takes keys; otherwise to the first of
// fallbacks that is shown and takes keys. Returns whether a control took it.
bool RouteStationKey(Screen& screen, const QKeyEvent& key, std::string_view window,
                     std::initializer_list<std::string_view> fallbacks);

}  // namespace ps
