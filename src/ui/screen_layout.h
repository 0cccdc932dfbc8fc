// The main screen and the touch keypad screen as data: one row per widget, named after the
// control of the screen model it draws ("Lab_Pay", "frm_Touch.Label77", "Label26(7)"), with its
// kind, the panel it sits in, its place and size in pixels inside that panel, its font and its
// colours. The view is made by walking these rows; nothing about a single widget's look is
// written anywhere else. Rows whose name starts with '#' are layout texts that belong to no
// control (a row's title beside its value).
#pragma once

#include <span>
#include <string_view>

#include "ui/screen.h"

namespace ps {

enum class WidgetKind {
    Label,    // a caption
    Key,      // a caption in a box that a finger presses
    Button,   // a push button with its own text
    Panel,    // a container for the rows that name it as parent; shows the control's picture
    Picture,  // the control's picture, scaled to the place
    Lamp,     // a small coloured square for the operator
    List,     // a list box
    Combo,    // a combo box
    Page,     // a web page shown as a picture (a local page or picture file)
};

enum class Align { Left, Center, Right };

// Where the widget's place comes from.
enum class Placing {
    Fixed,        // the row's place
    ModelPixels,  // the row's place until the station moves the control (left/top in pixels)
    ModelTwips,   // the control's place and size in twips once it has a size, else the row's
};

struct ScreenRow {
    std::string_view control;
    WidgetKind kind;
    std::string_view parent = {};  // "" on the screen itself
    int x = 0, y = 0, w = 0, h = 0;
    int font = 0;  // pixel size; 0 for widgets without text
    bool bold = false;
    Rgb fore{0, 0, 0};
    // Opaque widgets fill their place with back; the others show what lies behind them.
    bool opaque = false;
    Rgb back{255, 255, 255};
    Align align = Align::Left;
    bool wrap = false;
    // Shown while the control's caption is empty; a button's text.
    std::string_view text = {};
    // The pointer goes to the control (its click, mouse-down and double-click handlers).
    bool pointer = false;
    // The control whose handlers a press runs, when not the row's own ("Label26" for its members).
    std::string_view pointerTo = {};
    Placing placing = Placing::Fixed;
    // Rows of one screen that share a slot take the same place in turns: the station shows at
    // most one of them at a time.
    std::string_view slot = {};
    // A backdrop lies behind other rows by design (a page, the right-hand picture).
    bool backdrop = false;
    // A cover lies over the whole screen while it shows; the rows outside it wait beneath.
    bool cover = false;
    // The panel and the rows in it may lie where the touch screen goes: it shows only while the
    // touch screen is hidden, or the touch screen's own keypad stands in for it.
    bool mayLieUnderTouch = false;
    // Text colours and background colours the station gives the control besides the row's own
    // (a blinking message, a status turning red, a lamp).
    std::span<const Rgb> stationFore = {};
    std::span<const Rgb> stationBack = {};
    // Largest side in pixels, for a control placed by the model (0: no limit).
    int maxSide = 0;
};

// The screens' sizes in pixels and their own colour.
inline constexpr int kMainScreenWidth = 1440;
inline constexpr int kMainScreenHeight = 900;
inline constexpr int kTouchScreenWidth = 512;
inline constexpr int kTouchScreenHeight = 360;
inline constexpr Rgb kMainScreenBack{0xE6, 0xEC, 0xF2};
inline constexpr Rgb kTouchScreenBack{0xF4, 0xF6, 0xF8};
// Where the station puts the touch screen on the main screen (pixels).
inline constexpr int kTouchScreenLeft = 7680 / kTwipsPerPixel;
inline constexpr int kTouchScreenTop = 5401 / kTwipsPerPixel;

// A Traditional Chinese face that every kiosk image carries.
inline constexpr std::string_view kScreenFontFamily = "WenQuanYi Micro Hei";

std::span<const ScreenRow> MainScreenLayout();
std::span<const ScreenRow> TouchScreenLayout();
// The row of a control on either screen, or nullptr.
const ScreenRow* FindScreenRow(std::string_view control);

}  // namespace ps
