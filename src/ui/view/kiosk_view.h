// The station's main screen as Qt widgets: draws the screen model (title, message line, payment
// area, acceptor status, free spaces, coin counters and the debug list) and redraws a control
// whenever it changes. It only draws; key presses reach the station elsewhere.
#pragma once

#include <QWidget>

#include "ui/screen.h"
#include "ui/view/screen_binder.h"

class QLabel;
class QListWidget;

namespace ps {

class KioskView : public QWidget {
  public:
    explicit KioskView(Screen& screen, QWidget* parent = nullptr);

    // The size the layout is drawn for when the screen's own size is not known (off-screen).
    static constexpr int kDesignWidth = 1440;
    static constexpr int kDesignHeight = 900;

  private:
    QLabel* valueLabel(const std::string& control, int pixelSize, LabelLook look = {});
    QWidget* buildTitleBar();
    QWidget* buildPaymentArea();
    QWidget* buildStatusArea();
    QListWidget* buildDebugList();

    ScreenBinder binder_;
};

}  // namespace ps
