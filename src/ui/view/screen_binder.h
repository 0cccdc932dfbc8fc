// Ties widgets to the screen model: a widget follows one named control, drawn once at once and
// again on every change of it. A QLabel follows a control's caption (CR LF as a line break),
// visibility and colours with one call. The other way, a widget that stands for a control hands
// the pointer to it: a button pressed on the widget is the control's mouse-down, the left button
// let go on it the control's click. The widget carries the control's name as its object name.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/screen.h"

class QLabel;
class QWidget;

namespace ps {

struct LabelLook {
    // Whether the label takes the control's fore and back colours.
    bool colours = true;
    // Shown while the control's caption is empty (a layout text the designer put there).
    QString emptyText;
};

// Draws one control on a label; p is the property that changed, or nullptr for all of them.
void DrawControl(QLabel& label, const Control& c, const Prop* p, const LabelLook& look = {});

class ScreenBinder {
  public:
    using Follower = std::function<void(const Control&, const Prop*)>;

    explicit ScreenBinder(Screen& screen);
    ~ScreenBinder();
    ScreenBinder(const ScreenBinder&) = delete;
    ScreenBinder& operator=(const ScreenBinder&) = delete;

    // fn runs now with every property (nullptr), then with each property that changes.
    void follow(const std::string& name, Follower fn);
    void followLabel(QLabel* label, const std::string& name, LabelLook look = {});
    // Presses, clicks and double clicks on the widget (or on a child that does not take them
    // itself) go to the control of that name; the widget keeps the object name it has. Every
    // clickable control of the station's screens goes this way.
    void routePointer(QWidget* widget, const std::string& name);
    Screen& screen() { return screen_; }

  private:
    Screen& screen_;
    int subscription_ = -1;
    std::map<std::string, std::vector<Follower>, std::less<>> followers_;
};

}  // namespace ps
