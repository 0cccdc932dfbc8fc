// The touch keypad screen frm_Touch as a window of its own beside the main screen: the message
// line, the keypad, the code-entry artwork (where the advert video plays), the web page and the
// three card panels. Every control is a widget named after it ("frm_Touch.Label77"); a touch on
// a key or a button goes to the control's click handler in the screen model.
#pragma once

#include <QWidget>
#include <string>

#include "ui/screen.h"
#include "ui/view/screen_binder.h"

class QLabel;
class QPushButton;

namespace ps {

class TouchView : public QWidget {
  public:
    explicit TouchView(Screen& screen, QWidget* parent = nullptr);

    // The screen's design size in pixels (7680 by 5401 twips would be its place, not its size).
    static constexpr int kDesignWidth = 512;
    static constexpr int kDesignHeight = 360;

  private:
    QLabel* label(QWidget* parent, const std::string& control, QRect at, int pixelSize);
    QLabel* key(QWidget* parent, const std::string& control, QRect at);
    QPushButton* button(QWidget* parent, const std::string& control, const QString& text, QRect at);
    QWidget* panel(const std::string& control, QRect at);
    void followPlace(QWidget* widget, const std::string& control);

    ScreenBinder binder_;
};

}  // namespace ps
