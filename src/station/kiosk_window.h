// The full-screen kiosk window of the main screen: the display mode, the taskbar, the topmost
// screens and the idle screen set up at the end of the start-up; the main screen's window
// procedure (activation won back, the coin validator's coins) and the keyboard hook that hands
// every key press to the key handler; and the shut-down that undoes all of it and ends the
// program.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/kiosk.h"
#include "station/subsystem.h"

namespace ps {

class KioskWindow : public Subsystem {
  public:
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };

    explicit KioskWindow(Station& station);
    ~KioskWindow() override;

    // Start-up steps, in the order the load runs them.
    void FindTaskbar();
    void SaveDisplayResolution();
    void ChangeDisplayResolution();
    void ReplaceWindowProcedure();
    void StartNRICoinValidator();
    void ShowIdleScreen();
    void ReadSlotSensorAndHints();
    void InstallKeyboardHook();
    void LoadLayoutPicturesAndTimers();
    // After the load: the main screen appears and takes the activation.
    void ShowMainScreen();

    // Asks the display for "1440*900 全彩" (width, "*", height, a blank, colour word) and lists
    // the display's modes in List1.
    void ChangeResolution(std::string_view request);
    // The main screen became the active screen.
    void Form_Activate();
    bool ForceForeground(StationWindow w);
    // Moves the pointer in one-pixel steps, across first, then down.
    void MoveCursor(Point& from, Point& to);

    // The station's window procedures of the main screen; what they do not handle goes on to
    // gOldWndProc.
    int32_t WindowProc(const WindowMessage& msg);
    int32_t WindowProc2(const WindowMessage& msg);
    // The keyboard hook: every press goes to Form_KeyDown with shift 0 and is swallowed.
    int32_t KeyHookProc(int32_t nCode, uint32_t wParam, const KeyHookEvent& event);
    // The settings screen puts the hook back when it closes.
    void SetKeyHook2();
    void LockMenu();
    // The way into the settings screen takes the hook out and puts the saved procedure back.
    void RemoveKeyboardHook();
    void RestoreOldWndProc();
    // The station's own window procedure back in place (when the standard one is in).
    void ReinstallWindowProcedure();
    // A station screen ("frmMain", "frm_Touch", "frmIni") into or out of the topmost band.
    void SetTopmost(std::string_view screen, bool topmost);
    // The pointer shown or hidden (counted like the system's display counter).
    void ShowCursor(bool show);
    // Gives the main screen the input focus.
    void FocusMainScreen();

    // The main screen unloads: hook, taskbar, libraries, ports, video, window procedure, display
    // mode, topmost band and pointer are undone, then the program ends.
    void Form_Unload();

    int32_t mTaskbarWnd = 0;
    int32_t mScreenWidth = 0;
    int16_t mScreenHeight = 0;
    bool mActivated = false;
    int32_t mKeyHook = 0;

    // Where the hook's key presses and the validator's coins end: the main screen's key handler
    // (Form_KeyDown) and its coin credit (NRI_Coin_Process). A test may put its own in to watch
    // the route.
    std::function<void(int16_t& keyCode, int16_t& shift)> keyDown;
    std::function<void(int16_t dollars)> coinCredit;

  private:
    Kiosk& kiosk();
    int ChangeDisplayMode(const DisplayMode& mode);
    void DoubleClick();
    void TallLayout();
    bool displayModeKept() const;

    bool wndProcInstalled_ = false;
    bool unloading_ = false;
};

}  // namespace ps
