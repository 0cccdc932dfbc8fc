// The station's main screen as Qt widgets: draws the screen model (title, message line, payment
// area, acceptor status, free spaces, coin counters and the debug list) and redraws a control
// whenever it changes. Key presses reach the station elsewhere (the kiosk's keyboard hook); the
// parking-lot selector hands the operator's choice to the model, and every control with a click
// or mouse-down handler (message line, right-hand picture, the operator's exit spot, the
// ticket-slot indicator) is a widget of that name that hands the pointer to the model. The
// widget is the window the kiosk knows as the main screen ("frmMain").
#pragma once

#include <QWidget>

#include "ui/screen.h"
#include "ui/view/screen_binder.h"

class QComboBox;
class QLabel;
class QListWidget;

namespace ps {

class KioskView : public QWidget {
  public:
    explicit KioskView(Screen& screen, QWidget* parent = nullptr);

    // The size the layout is drawn for when the screen's own size is not known (off-screen).
    static constexpr int kDesignWidth = 1440;
    static constexpr int kDesignHeight = 900;
    // The exit spot is drawn at its designed size, never larger than this square.
    static constexpr int kExitSpotMaxPixels = 48;

  private:
    QLabel* valueLabel(const std::string& control, int pixelSize, LabelLook look = {});
    QWidget* buildTitleBar();
    QWidget* buildPaymentArea();
    QWidget* buildStatusArea();
    QWidget* buildRightPicture();
    void buildExitSpot();
    QListWidget* buildDebugList();
    QComboBox* buildParkingLotSelector();
    QLabel* buildSlotSensor();

    ScreenBinder binder_;
};

}  // namespace ps
