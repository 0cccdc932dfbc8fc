// The two Enter branches that end something: the cash finish, which closes the cash intake and
// reports the cash payment, and the submit of the operator's space-adjust mode. The mode's title
// is here; the branches themselves are CustomerInterface::CashFinish and SpaceAdjustSubmit.
#pragma once

#include <string_view>

namespace ps {

inline constexpr std::string_view kSpaceAdjustTitle = "車位調整模式";

}  // namespace ps
