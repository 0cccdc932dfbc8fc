// Conversions and check values shared by every device protocol: bit and hex text, the byte-sum
// and XOR check bytes, and the little-endian second counts of the card readers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ps {

std::string TenToTwo(int32_t n);              // binary digits, most significant first
std::string FullTwo(std::string_view s);      // 8 characters, bit 0 first
std::string Schecksum(std::string_view hex);  // low byte of the byte sum, 1 or 2 hex digits
std::string H2B(std::string_view s);          // four bits per hex digit, or "XXXX"
std::string B2D(std::string_view s);          // decimal text of a bit text, or "X"
std::string FillZero(std::string_view s, int n);
std::string UnixDateTimeToDateShift(std::string_view leSeconds);  // "yyyyMMddHHmmss"
DateTime FromUnixTimeShift(std::string_view leSeconds);
std::string DateToUnixDateTimeShift(const DateTime& d);
std::string XorChecksumHex(std::string_view hex);  // always 2 hex digits
std::string XorChecksumBytes(std::span<const uint8_t> frame);
std::string XorChecksumBytes(std::string_view frame);
// Decodes bytes in a code page; 65001 is UTF-8, 950 is Big5. Invalid bytes become U+FFFD.
std::string Utf8ToString(std::string_view bytes, int codePage);

// ASCII letters compared without regard to case, as Windows matches INI names and file names.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The number a text starts with (blanks skipped, "12ab" gives 12, "abc" gives 0), as the
// station reads numbers out of captions, files and messages.
double Val(std::string_view text);
// A number as the station writes it back: whole numbers without a fraction ("7", "2.5").
std::string NumberText(double v);

// Upper-case hex text of bytes, two digits each, and back (pieces that are no hex read as their
// leading digits, as the piece rule of the protocols does).
std::string BytesToHex(std::string_view bytes);
// A hex digit of either case as its value, -1 for any other character.
int HexDigitValue(char c);
// The number the leading hex digits of a text form (0 when it starts with something else).
int64_t LeadingHexValue(std::string_view hex);
std::string HexToBytes(std::string_view hex);

}  // namespace ps

namespace ps {

// A date and time as the server and the settings write them: year, month and day joined by "/"
// or "-", then optionally hour, minute and second joined by ":" ("2021/12/4 9:05",
// "2021-12-04 09:05:07"). Nothing when the text is not a valid date.
std::optional<DateTime> ParseDateTimeText(std::string_view text);

}  // namespace ps
