// Code entry behind the open input gate: digits, clear and backspace build the pay code in
// Lab_InPut or, in the space-number layout, a two-digit space number in Lab_OBO_Input from which
// the "UND0" code is made; in the operator's space-adjust mode the digits move free spaces.
#include <algorithm>

#include "core/conversions.h"
#include "station/station.h"
#include "ui/caption_text.h"
#include "ui/cash_finish.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {

namespace {

// One free space moved by a digit of the space-adjust mode: the used-space count that gains
// (or loses) it, and whether the move needs a free space ("0" free spaces blocks it).
struct SpaceMove {
    int digit;
    std::string_view usedLabel;
    int usedDelta;
    bool needsFreeSpace;
};

constexpr SpaceMove kSpaceMoves[] = {
    {1, "Label58", +1, true},
    {2, "Label59", +1, true},
    {4, "Label58", -1, false},
    {5, "Label59", -1, false},
};

constexpr std::string_view kFreeSpaces = "Label57";

}  // namespace

CustomerInterface::KeyFlow CustomerInterface::CodeEntry(const KeyEvent& key) {
    const bool spaceAdjust = ctl("Lab_Title").caption() == kSpaceAdjustTitle;
    const int digit = DigitOfKey(key.code);
    switch (key.role) {
        case KeyRole::PadDigit:
            if (spaceAdjust) return SpaceAdjustMove(digit);
            if (ctl("Lab_OBO_Input").visible()) {
                AppendSpaceDigit(digit);
            } else {
                AppendCodeDigit(digit);
            }
            return KeyFlow::Continue;
        case KeyRole::TopDigit:
            // Top-row digits never build a space number.
            if (spaceAdjust) return SpaceAdjustMove(digit);
            AppendCodeDigit(digit);
            return KeyFlow::Continue;
        case KeyRole::Clear:
            ctl("Lab_InPut").setCaption("");
            ctl("Lab_OBO_Input").setCaption("");
            EchoOnTouchScreen(std::string(texts::kCodeEcho));
            return KeyFlow::Continue;
        case KeyRole::Backspace: {
            Control& input = ctl("Lab_InPut");
            if (!input.caption().empty()) input.setCaption(DropLastChar(input.caption()));
            return KeyFlow::Continue;
        }
        default:
            return KeyFlow::Continue;
    }
}

void CustomerInterface::AppendCodeDigit(int digit) {
    Control& input = ctl("Lab_InPut");
    if (CharCount(input.caption()) <
        static_cast<size_t>(std::max<int16_t>(settings().gStrMax, 0))) {
        input.setCaption(input.caption() + static_cast<char>('0' + digit));
    }
    // Also when the digit was not taken.
    EchoOnTouchScreen(std::string(texts::kCodeEcho) + input.caption());
}

void CustomerInterface::AppendSpaceDigit(int digit) {
    Control& space = ctl("Lab_OBO_Input");
    if (CharCount(space.caption()) < 2)
        space.setCaption(space.caption() + static_cast<char>('0' + digit));
    if (space.caption().empty()) {
        ctl("Lab_InPut").setCaption("");
    } else {
        const std::string padded = "00" + space.caption();
        ctl("Lab_InPut")
            .setCaption(std::string(texts::kSpaceCodePrefix) + padded.substr(padded.size() - 2));
    }
    EchoOnTouchScreen(std::string(texts::kSpaceEcho) + space.caption());
}

CustomerInterface::KeyFlow CustomerInterface::SpaceAdjustMove(int digit) {
    for (const auto& move : kSpaceMoves) {
        if (move.digit != digit) continue;
        if (move.needsFreeSpace && ctl(kFreeSpaces).caption() == "0") return KeyFlow::End;
        Control& used = ctl(move.usedLabel);
        used.setCaption(NumberText(Val(used.caption()) + move.usedDelta));
        Control& free = ctl(kFreeSpaces);
        free.setCaption(NumberText(Val(free.caption()) - move.usedDelta));
        return KeyFlow::Continue;
    }
    return KeyFlow::Continue;
}

void CustomerInterface::EchoOnTouchScreen(const std::string& text) {
    if (ctl("frm_Touch").visible()) ctl("frm_Touch.Lab_Msg").setCaption(text);
}

}  // namespace ps
