/*
 * Converts the card readers' fields with small local helpers: Mid and Pairs reorder two-digit byte
 * pieces by 1-based position, Hex and ToBinary format numbers, and BinarySum parses digit strings
 * capped at 32-bit seconds. The little-endian readers reorder the pairs, then hand the text to
 * LeadingHexValue; the writers format first and reorder after. Both time conversions shift by the
 * standard offset that TimeZoneBiasMinutes reads afresh on each call.
 */
#include "ipass/card_conversions.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/conversions.h"

namespace ps {
namespace {

// One cap serves both the binary sums and the range in which UnixTimeToDate keeps whole seconds.
constexpr int64_t kMaxSeconds = std::numeric_limits<int32_t>::max();
const DateTime kEpoch{};

// A piece of the text by 1-based position, clipped to the text as the readers' fields are.
std::string_view Mid(std::string_view s, size_t from1, size_t count) {
    if (from1 == 0 || from1 > s.size()) return {};
    return s.substr(from1 - 1, count);
}

// Pairs of digits, taken at the given 1-based positions in that order.
std::string Pairs(std::string_view s, std::initializer_list<size_t> at) {
    std::string out;
    for (size_t p : at) out += Mid(s, p, 2);
    return out;
}

std::string Hex(uint64_t v, int width) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llX", width, static_cast<unsigned long long>(v));
    return buf;
}

std::string ToBinary(int16_t v, size_t width) {
    std::string out;
    // The loop runs only for positive values, so 0 and negatives leave an empty string that the
    // padding fills with zeros.
    for (int n = v; n > 0; n /= 2) out.insert(out.begin(), static_cast<char>('0' + n % 2));
    if (out.size() < width) out.insert(0, width - out.size(), '0');
    return out;
}

std::optional<int64_t> BinarySum(std::string_view bits) {
    int64_t sum = 0;
    for (char c : bits) {
        if (c < '0' || c > '9') return std::nullopt;
        sum = sum * 2 + (c - '0');
        // Checked after every digit, so a long string is refused before the sum can overflow.
        if (sum > kMaxSeconds) return std::nullopt;
    }
    return sum;
}

}  // namespace

int TimeZoneBiasMinutes() {
    ::tzset();
    // timezone holds seconds west of UTC: UTC+8 gives -28800, hence -480.
    return static_cast<int>(::timezone / 60);
}

DateTime UnixTimeToDate(double seconds) {
    DateTime utc;
    if (seconds <= static_cast<double>(kMaxSeconds)) {
        utc = kEpoch.plusSeconds(static_cast<int64_t>(std::nearbyint(seconds)));
    } else {
        // Past the 32-bit seconds only whole minutes can be added.
        utc = kEpoch.plusMs(static_cast<int64_t>(std::nearbyint(seconds / 60)) * 60000);
    }
    // With a bias of -480 this adds 480 minutes, turning UTC into the station's local time.
    return utc.plusMs(-static_cast<int64_t>(TimeZoneBiasMinutes()) * 60000);
}

std::optional<int32_t> DateToUnixTime(const DateTime& local) {
    const int64_t utcMs = local.epochMs() + static_cast<int64_t>(TimeZoneBiasMinutes()) * 60000;
    // Rounds toward negative infinity: -1500 ms gives -2 s, not -1.
    const int64_t s = utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000);
    if (s > kMaxSeconds || s < std::numeric_limits<int32_t>::min()) return std::nullopt;
    return static_cast<int32_t>(s);
}

int64_t HexLE4ToValue(std::string_view hex) {
    // "78563412" is reordered to "12345678" before it is read.
    return LeadingHexValue(Pairs(hex, {7, 5, 3, 1}));
}

int32_t HexLE3ToLong(std::string_view hex) {
    return static_cast<int32_t>(LeadingHexValue(Pairs(hex, {5, 3, 1})));
}

int32_t HexLE2ToInt(std::string_view hex) {
    return static_cast<int32_t>(LeadingHexValue(Pairs(hex, {3, 1})));
}

std::string IntToHexLE2(int16_t v) {
    return Pairs(Hex(static_cast<uint16_t>(v), 4), {3, 1});
}

std::string LongToHexLE3(int16_t v) {
    // 0x1234 pads to "001234" and comes out as "341200".
    return Pairs(Hex(static_cast<uint16_t>(v), 6), {5, 3, 1});
}

std::string SwapHexLE4(std::string_view hex) {
    return Pairs(hex, {7, 5, 3, 1});
}

std::string ToBinary8(int16_t v) {
    return ToBinary(v, 8);
}

std::string ToBinary16(int16_t v) {
    return ToBinary(v, 16);
}

std::optional<int32_t> BinaryToInt(std::string_view bits) {
    const auto sum = BinarySum(bits);
    if (!sum) return std::nullopt;
    return static_cast<int32_t>(*sum);
}

std::optional<std::string> BinaryToHex(std::string_view bits) {
    const auto sum = BinarySum(bits);
    if (!sum) return std::nullopt;
    // "100000001" sums to 257, and only its low byte "01" is kept.
    return Hex(static_cast<uint64_t>(*sum) & 0xFF, 2);
}

int64_t HexToUnsigned(std::string_view hex) {
    if (hex.size() >= 2 && hex[0] == '&' && (hex[1] == 'H' || hex[1] == 'h')) hex.remove_prefix(2);
    std::string t(hex);
    // Padding and then keeping the last eight digits: "ABC" reads as 0x00000ABC, and a ten-digit
    // text loses its first two.
    if (t.size() < 8) t.insert(0, 8 - t.size(), '0');
    t = t.substr(t.size() - 8);
    int64_t v = 0;
    for (char c : t) {
        const int d = HexDigitValue(c);
        if (d < 0) return 0;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace ps
