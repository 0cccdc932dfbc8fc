// The screen model: every control the station's handlers name (labels, frames, pictures, list
// boxes), held as plain values. Handlers write it, the view draws it, tests read it. Every change
// is announced to the subscribers with the control's name and the property that changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ps {

// The main screen is laid out in twips, 15 to the pixel of the station's display.
constexpr int kTwipsPerPixel = 15;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

enum class Prop {
    Caption,
    Tag,
    Visible,
    Enabled,
    ForeColor,
    BackColor,
    Top,
    Left,
    Width,
    Height,
    Picture,
    Items,
    ListIndex,
    // The control came in front of its neighbours.
    ZOrder,
    // The control took the input focus or gave it up.
    Focus,
    // The state of a check box (0 cleared, 1 ticked, 2 greyed), an option button (1 chosen) or
    // the position of a slider or a tab control.
    Value
};

class Screen;

class Control {
  public:
    const std::string& name() const { return name_; }

    const std::string& caption() const { return caption_; }
    void setCaption(std::string v) { set(caption_, std::move(v), Prop::Caption); }
    // The second text a label carries and never shows.
    const std::string& tag() const { return tag_; }
    void setTag(std::string v) { set(tag_, std::move(v), Prop::Tag); }
    bool visible() const { return visible_; }
    void setVisible(bool v) { set(visible_, v, Prop::Visible); }
    bool enabled() const { return enabled_; }
    void setEnabled(bool v) { set(enabled_, v, Prop::Enabled); }
    Rgb foreColor() const { return fore_; }
    void setForeColor(Rgb v) { set(fore_, v, Prop::ForeColor); }
    Rgb backColor() const { return back_; }
    void setBackColor(Rgb v) { set(back_, v, Prop::BackColor); }
    // Position and size in twips, as the screen's layout gives them.
    int top() const { return top_; }
    void setTop(int v) { set(top_, v, Prop::Top); }
    int left() const { return left_; }
    void setLeft(int v) { set(left_, v, Prop::Left); }
    int width() const { return width_; }
    void setWidth(int v) { set(width_, v, Prop::Width); }
    int height() const { return height_; }
    void setHeight(int v) { set(height_, v, Prop::Height); }
    // A picture file path, or empty.
    const std::string& picture() const { return picture_; }
    void setPicture(std::string v) { set(picture_, std::move(v), Prop::Picture); }

    // Stacking among the controls: a control brought to the front has the highest number.
    int zOrder() const { return z_; }
    void bringToFront();
    // Whether the control (a screen, or a control on one) holds the input focus.
    bool hasFocus() const;

    // List and combo boxes.
    const std::vector<std::string>& items() const { return items_; }
    void addItem(std::string item);
    void clearItems();
    int listIndex() const { return listIndex_; }
    void setListIndex(int v) { set(listIndex_, v, Prop::ListIndex); }
    int value() const { return value_; }
    void setValue(int v) { set(value_, v, Prop::Value); }

  private:
    friend class Screen;
    Control(Screen& screen, std::string name) : screen_(screen), name_(std::move(name)) {}
    template <class T>
    void set(T& field, T value, Prop p) {
        if (field == value) return;
        field = std::move(value);
        changed(p);
    }
    void changed(Prop p);

    Screen& screen_;
    std::string name_;
    std::string caption_, tag_, picture_;
    bool visible_ = true, enabled_ = true;
    Rgb fore_{0, 0, 0}, back_{255, 255, 255};
    int top_ = 0, left_ = 0, width_ = 0, height_ = 0;
    int z_ = 0;
    std::vector<std::string> items_;
    int listIndex_ = -1;
    int value_ = 0;
};

class Screen {
  public:
    using ChangeFn = std::function<void(const Control&, Prop)>;

    // The control of that name; created with the designer's defaults on first use.
    Control& operator[](std::string_view name);
    const Control* find(std::string_view name) const;
    std::vector<std::string> names() const;

    // Subscribers hear every change; the id lets one go again.
    int subscribe(ChangeFn fn);
    void unsubscribe(int id);
    // A handler for one control's changes of one property (the label change events).
    void onChange(std::string_view name, Prop p, std::function<void()> fn);

    // The input focus: one control of the station's screens holds it (none at first).
    void setFocus(std::string_view name);
    const std::string& focus() const { return focus_; }

    // Pointer events of a control, raised by the view (or a test) under the control's name: a
    // button pressed on it (button 1 left, 2 right, 4 middle; shift state; position in twips
    // inside the control), and a click (the left button pressed and let go on it). The
    // control's handlers run; a control without one ignores the pointer.
    using MouseDownFn = std::function<void(int button, int shift, int x, int y)>;
    void onMouseDown(std::string_view name, MouseDownFn fn);
    void mouseDown(std::string_view name, int button, int shift, int x, int y);
    void onClick(std::string_view name, std::function<void()> fn);
    void click(std::string_view name);
    // A double click: the left button pressed twice quickly on the control.
    void onDblClick(std::string_view name, std::function<void()> fn);
    void dblClick(std::string_view name);
    // A key pressed while the control holds the keyboard (virtual-key code; shift state 1
    // Shift, 2 Ctrl, 4 Alt). The keyboard hook takes every key while it is in, so these come
    // only while it is out. A control without a handler ignores the key.
    using KeyDownFn = std::function<void(int16_t& keyCode, int16_t& shift)>;
    void onKeyDown(std::string_view name, KeyDownFn fn);
    void keyDown(std::string_view name, int16_t keyCode, int16_t shift);
    bool takesKeys(std::string_view name) const { return keyDownHandlers_.contains(name); }

  private:
    friend class Control;
    void notify(const Control& c, Prop p);

    // Looked up by name many times per event: hashed, the names listed in order on request.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::unique_ptr<Control>, NameHash, std::equal_to<>> controls_;
    std::map<int, ChangeFn> subscribers_;
    std::multimap<std::pair<std::string, Prop>, std::function<void()>> handlers_;
    std::multimap<std::string, MouseDownFn, std::less<>> mouseDownHandlers_;
    std::multimap<std::string, std::function<void()>, std::less<>> clickHandlers_;
    std::multimap<std::string, std::function<void()>, std::less<>> dblClickHandlers_;
    std::multimap<std::string, KeyDownFn, std::less<>> keyDownHandlers_;
    std::string focus_;
    int nextId_ = 0;
    int frontZ_ = 0;
};

}  // namespace ps
