// The station's main screen as Qt widgets, made from the main screen's layout rows: every control
// of the screen model (title, message line, payment, on-screen keypad, entry photo, e-invoice
// panel, device status, debug list) is a widget named after it, drawn where its row says and
// redrawn whenever it changes. Key presses reach the station through the kiosk's keyboard hook,
// and while it is out through the control holding the keyboard (or the screen's own key event);
// the parking-lot selector hands the operator's choice to the model, and every control
// that takes the pointer hands it to the model. The widget is the window the kiosk knows as the
// main screen ("frmMain").
#pragma once

#include <QWidget>

#include "ui/screen.h"
#include "ui/screen_layout.h"
#include "ui/view/layout_builder.h"
#include "ui/view/screen_binder.h"

namespace ps {

class KioskView : public QWidget {
  public:
    explicit KioskView(Screen& screen, QWidget* parent = nullptr);

    // The size the layout is drawn for.
    static constexpr int kDesignWidth = kMainScreenWidth;
    static constexpr int kDesignHeight = kMainScreenHeight;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ScreenBinder binder_;
    LayoutBuilder layout_;
};

}  // namespace ps
