// The touch keypad screen frm_Touch as a window of its own beside the main screen, made from the
// touch screen's layout rows: the message line, the keypad, the code-entry artwork (where the
// advert video plays), the web page and the three card panels. Every control is a widget named
// after it ("frm_Touch.Label77"); a touch on a key or a button goes to the control's click
// handler in the screen model, and a key while the keyboard hook is out to the keypad (or the
// picture holding the keyboard), which passes it on to the main screen.
#pragma once

#include <QWidget>

#include "ui/screen.h"
#include "ui/screen_layout.h"
#include "ui/view/layout_builder.h"
#include "ui/view/screen_binder.h"

namespace ps {

class TouchView : public QWidget {
  public:
    explicit TouchView(Screen& screen, QWidget* parent = nullptr);

    // The screen's design size in pixels (7680 by 5401 twips would be its place, not its size).
    static constexpr int kDesignWidth = kTouchScreenWidth;
    static constexpr int kDesignHeight = kTouchScreenHeight;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ScreenBinder binder_;
    LayoutBuilder layout_;
};

}  // namespace ps
