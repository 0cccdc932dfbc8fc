// Text from outside the station (the car park, a host, a device, a card, a scanner, a file, a
// setting) as the station's own logs show it: it can never end one of their lines, nor begin one
// that passes for a line the station wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ps {

// The text in double quotes, its quote and backslash escaped, and every byte that could end or
// begin a line shown as an escape: \r, \n, \t, and \xNN for any other control byte, DEL, a C1
// control or line separator, and each byte that is no UTF-8 character.
std::string QuotedOutside(std::string_view text);

// The same escapes without the quotes and with the quote left as it is, for what keeps its place
// in a line whose layout others read: a pay code or card number the station checked, its own
// messages and journal lines, the payment logs' "id<TAB>value元", a Taiwan Pay result as the
// host sent it.
std::string EscapedOutside(std::string_view text);
// The text EscapedOutside gave, as it was; nullopt for an escape it never writes.
std::optional<std::string> UnescapedOutside(std::string_view escaped);

}  // namespace ps
