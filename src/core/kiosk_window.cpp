#include "core/kiosk_window.h"

#include "core/station.h"

namespace ps {

void KioskWindow::FindTaskbar() {}

void KioskWindow::SaveDisplayResolution() {}

void KioskWindow::ChangeDisplayResolution() {}

void KioskWindow::ReplaceWindowProcedure() {}

void KioskWindow::StartNRICoinValidator() {}

void KioskWindow::ShowIdleScreen() {}

void KioskWindow::ReadSlotSensorAndHints() {}

void KioskWindow::InstallKeyboardHook() {}

void KioskWindow::LoadLayoutPicturesAndTimers() {}

// The pointer and focus services the server link uses; filled by the kiosk work.
void KioskWindow::ShowCursor(bool) {}
void KioskWindow::FocusMainScreen() {}

// The hand-over to the settings screen; filled by the kiosk work.
void KioskWindow::RestoreOldWndProc() {}
void KioskWindow::SetTopmost(std::string_view, bool) {}

}  // namespace ps
