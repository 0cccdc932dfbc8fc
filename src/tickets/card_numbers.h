// Card numbers as the serial readers deliver them, made fit to be typed as a pay code: the code
// reader's text (FilterCardNo) and the Mifare tap reader's card id (FormatMifareCardNo).
#pragma once

#include <string>
#include <string_view>

namespace ps {

// Letters and digits only, at most the last 20.
std::string FilterCardNo(std::string_view text);

// Letters and digits only, the reader's two long number forms shortened, at most the last 50;
// with upDown (EnUpDownFunction) the first four bytes of the id in reverse order, nothing more.
std::string FormatMifareCardNo(std::string_view text, bool upDown);

}  // namespace ps
