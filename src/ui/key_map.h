// The keys the station's key handler knows: Windows virtual-key codes and the role each plays.
// The on-screen keypads and the metal keypad send the numeric-keypad codes.
#pragma once

#include <cstdint>

namespace ps {

enum class KeyRole {
    None,       // no branch of its own
    Enter,      // submit
    Escape,     // quit the program
    TopDigit,   // 0-9 of the top row
    PadDigit,   // 0-9 of the numeric keypad
    Multiply,   // sent by one on-screen key; no action
    Plus,       // operator codes, layout toggle
    Minus,      // receipt key while offered, else operator codes
    Clear,      // numeric-keypad decimal point
    Backspace,  // numeric-keypad divide
    LetterQ,    // fixed-discount key
    F8,         // with Ctrl alone: debug list on/off
    F9,         // ticket-slot fault clearing
    F12,        // debug list on/off
};

struct KeyMapRow {
    int16_t first;
    int16_t last;
    KeyRole role;
};

inline constexpr KeyMapRow kKeyMap[] = {
    {13, 13, KeyRole::Enter},       {27, 27, KeyRole::Escape},    {48, 57, KeyRole::TopDigit},
    {81, 81, KeyRole::LetterQ},     {96, 105, KeyRole::PadDigit}, {106, 106, KeyRole::Multiply},
    {107, 107, KeyRole::Plus},      {109, 109, KeyRole::Minus},   {110, 110, KeyRole::Clear},
    {111, 111, KeyRole::Backspace}, {119, 119, KeyRole::F8},      {120, 120, KeyRole::F9},
    {123, 123, KeyRole::F12},
};

constexpr KeyRole RoleOfKey(int16_t code) {
    for (const auto& row : kKeyMap) {
        if (code >= row.first && code <= row.last) return row.role;
    }
    return KeyRole::None;
}

// The digit a digit key stands for: the code minus the range's first code.
constexpr int DigitOfKey(int16_t code) {
    for (const auto& row : kKeyMap) {
        if ((row.role == KeyRole::TopDigit || row.role == KeyRole::PadDigit) && code >= row.first &&
            code <= row.last) {
            return code - row.first;
        }
    }
    return -1;
}

inline constexpr int16_t kShiftCtrlAlone = 2;

}  // namespace ps
