// The cash messages to the server carry the payment's charging mode (Lab_Mode) in their name:
// one name for the fee items, one for the monthly members, one for every other mode.
#pragma once

#include <string>
#include <string_view>

#include "ui/customer_texts.h"

namespace ps {

inline std::string MessageNameByMode(std::string_view mode, std::string_view plain,
                                     std::string_view fee, std::string_view member) {
    if (mode == texts::kMonthlyMode) return std::string(member);
    if (mode == texts::kFeeMode) return std::string(fee);
    return std::string(plain);
}

}  // namespace ps
