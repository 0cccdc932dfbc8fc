// The full-screen kiosk window: display mode, taskbar, window procedure, keyboard hook.
#pragma once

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
};

}  // namespace ps
