// The operator's console of the real station: standard error, one line at a time.
#pragma once

#include <string_view>

namespace ps {

void ConsoleLine(std::string_view text);

}  // namespace ps
