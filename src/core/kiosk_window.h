// The full-screen kiosk window: display mode, taskbar, window procedure, keyboard hook.
#pragma once

#include <string_view>

#include "core/subsystem.h"

namespace ps {

class KioskWindow : public Subsystem {
  public:
    using Subsystem::Subsystem;
    void FindTaskbar();
    void SaveDisplayResolution();
    void ChangeDisplayResolution();
    void ReplaceWindowProcedure();
    void StartNRICoinValidator();
    void ShowIdleScreen();
    void ReadSlotSensorAndHints();
    void InstallKeyboardHook();
    void LoadLayoutPicturesAndTimers();

    // Used by server link; filled by its owner.
    void ShowCursor(bool show);
    // Gives the main screen the input focus.
    void FocusMainScreen();

    // Used by the customer interface; filled by its owner.
    // Puts the main screen's own window procedure back (gOldWndProc) before the settings screen
    // takes the front.
    void RestoreOldWndProc();
    // Takes a station screen ("frmMain", "frm_Touch", "frmIni") into or out of the topmost band.
    void SetTopmost(std::string_view screen, bool topmost);
};

}  // namespace ps
