// The iPass reader's status codes: the text the driver sees after "錯誤：" and whether the
// failure was a write to the card, after which the card flow asks the reader to recover it.
#pragma once

#include <string>
#include <string_view>

namespace ps {

struct IPassStatusText {
    std::string text;
    bool writeError = false;  // a write, decrement, increment, restore or record-write failure
};

// Four upper-case hex digits, compared as text; anything else, and any code not in the table,
// gives "其他錯誤".
IPassStatusText LookUpIPassStatus(std::string_view code);
// How many codes the table knows.
int IPassStatusCodeCount();

}  // namespace ps
