// The card readers' conversions, shared by the iPass and EasyCard work: little-endian hex fields,
// byte-order reversal, binary digit strings, and Unix seconds against the station's local time.
// All pure; the two time conversions read the local standard time-zone offset at every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ps {

// Minutes to add to local time to get UTC (a station in UTC+8 reads -480). Only the standard
// offset counts: the readers' clocks know no summer time.
int TimeZoneBiasMinutes();

// Unix seconds to local time; beyond 2,147,483,647 only whole minutes are kept.
DateTime UnixTimeToDate(double seconds);
// Local time to Unix seconds; nothing when the instant does not fit 32-bit seconds.
std::optional<int32_t> DateToUnixTime(const DateTime& local);

// Little-endian hex fields. The readers read the leading hex digits of the reordered text and
// stop at the first other character (0 when there is none); they never fail.
int64_t HexLE4ToValue(std::string_view hex);  // 0 to 4,294,967,295, never negative
int32_t HexLE3ToLong(std::string_view hex);   // 0 to 16,777,215
int32_t HexLE2ToInt(std::string_view hex);    // 0 to 65,535, read unsigned
std::string IntToHexLE2(int16_t v);           // two's complement for negative values
std::string LongToHexLE3(int16_t v);          // last byte "00" for the values in use
std::string SwapHexLE4(std::string_view hex);

// Binary digit strings, most significant first.
std::string ToBinary8(int16_t v);   // at least 8 digits; 0 and negatives give zeros
std::string ToBinary16(int16_t v);  // at least 16 digits
// Nothing when a character is not a digit or the sum leaves 32 bits.
std::optional<int32_t> BinaryToInt(std::string_view bits);
std::optional<std::string> BinaryToHex(std::string_view bits);  // the low byte, 2 digits

// Hex text with an optional "&H" prefix, the last 8 digits; 0 unless wholly hex.
int64_t HexToUnsigned(std::string_view hex);

}  // namespace ps
