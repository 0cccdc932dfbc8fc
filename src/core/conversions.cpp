/*
 * Converts between the text forms the device protocols exchange: hex text read in two-character
 * pieces, bit strings, decimal text and raw bytes. It also makes byte-sum and XOR check bytes,
 * turns little-endian hex second counts into DateTime values and back, decodes code pages, reads
 * numbers leniently and parses dates. Hex input goes through forEachPiece, which reads each piece
 * by its leading hex digits and never fails.
 */
#include "core/conversions.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/text_codec.h"

namespace ps {
namespace {

int hexDigit(char c) {
    return HexDigitValue(c);
}

// The value of a piece of hex text: the number its leading hex digits form (0 without any).
int pieceValue(std::string_view piece) {
    return static_cast<int>(LeadingHexValue(piece));
}

template <class Fn>
void forEachPiece(std::string_view hex, Fn fn) {
    // Steps two characters at a time: "0A1" yields 10 then 1, and "G1" yields 0.
    for (size_t i = 0; i < hex.size(); i += 2) fn(pieceValue(hex.substr(i, 2)));
}

std::string hexUpper(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Reverses the order of the first four two-digit pieces before reading them as one hex number:
// "01020304" becomes 0x04030201; reading stops at the first non-hex character.
int32_t leSecondCount(std::string_view s) {
    std::string ordered;
    for (int k = 3; k >= 0; --k) {
        const size_t at = static_cast<size_t>(k) * 2;
        if (at < s.size()) ordered += s.substr(at, 2);
    }
    uint32_t v = 0;
    for (char c : ordered) {
        const int d = hexDigit(c);
        if (d < 0) break;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(v);
}

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int64_t LeadingHexValue(std::string_view hex) {
    int64_t v = 0;
    for (char c : hex) {
        const int d = HexDigitValue(c);
        if (d < 0) break;
        v = v * 16 + d;
    }
    return v;
}

std::string TenToTwo(int32_t n) {
    // Binary digits, most significant first; callers pass byte values.
    int64_t v = n < 0 ? -static_cast<int64_t>(n) : n;
    std::string digits;
    // The do-while gives 0 the single digit "0"; 5 gives "101" and -5 gives "-101".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + v % 2));
        v /= 2;
    } while (v > 0);
    if (n < 0) digits.insert(digits.begin(), '-');
    return digits;
}

std::string FullTwo(std::string_view s) {
    // "101" pads to "00000101" and is returned as "10100000"; a longer text keeps its last eight
    // characters.
    std::string padded = s.size() >= 8 ? std::string(s.substr(s.size() - 8))
                                       : std::string(8 - s.size(), '0') + std::string(s);
    return std::string(padded.rbegin(), padded.rend());
}

std::string Schecksum(std::string_view hex) {
    uint64_t sum = 0;
    forEachPiece(hex, [&](int v) { sum += static_cast<uint64_t>(v); });
    // Only the low byte survives: pieces "FF" and "01" sum to 256, hex "100", giving "00".
    const std::string h = hexUpper(sum);
    return h.size() > 2 ? h.substr(h.size() - 2) : h;
}

std::string XorChecksumHex(std::string_view hex) {
    int x = 0;
    forEachPiece(hex, [&](int v) { x ^= v; });
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", x & 0xFF);
    return buf;
}

std::string XorChecksumBytes(std::span<const uint8_t> frame) {
    // The first byte and the last two are left out, so a five-byte frame XORs its bytes 1 and 2
    // only.
    if (frame.size() < 4) return "00";
    std::string hex;
    char buf[3];
    for (size_t i = 1; i + 2 < frame.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", frame[i]);
        hex += buf;
    }
    return XorChecksumHex(hex);
}

std::string XorChecksumBytes(std::string_view frame) {
    return XorChecksumBytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
}

std::string H2B(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Lower-case hex digits are refused, so "a3" gives "XXXX" while "A3" gives "10100011".
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (!ok) return "XXXX";
        const int d = hexDigit(c);
        for (int bit = 3; bit >= 0; --bit) out += ((d >> bit) & 1) ? '1' : '0';
    }
    return out;
}

std::string B2D(std::string_view s) {
    int32_t value = 0;
    const size_t n = s.size();
    for (size_t k = n; k-- > 0;) {
        const char c = s[k];
        const int digit = (c >= '0' && c <= '9') ? c - '0' : 0;
        if (digit != 0 && digit != 1) return "X";
        // Bits count from the right end: "101" gives "5"; a set bit at power 15 or above gives
        // "X", and a character that is not a digit counts as a 0 bit.
        const size_t power = n - (k + 1);
        if (digit == 1) {
            if (power >= 15) return "X";  // beyond the 16-bit value the readers' fields use
            value += 1 << power;
        }
    }
    return std::to_string(value);
}

std::string FillZero(std::string_view s, int n) {
    if (n <= 0) return "";
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // ("12", 4) gives "0012", and ("12345", 3) keeps the last three characters, "345".
    const std::string all = std::string(static_cast<size_t>(n), '0') + std::string(s);
    return all.substr(all.size() - static_cast<size_t>(n));
}

DateTime FromUnixTimeShift(std::string_view leSeconds) {
    return DateTime{}.plusSeconds(leSecondCount(leSeconds));
}

std::string UnixDateTimeToDateShift(std::string_view leSeconds) {
    return FromUnixTimeShift(leSeconds).format("yyyyMMddHHmmss");
}

std::string DateToUnixDateTimeShift(const DateTime& d) {
    // Rounds the milliseconds to the nearest second, then keeps the low 32 bits.
    const double seconds = std::nearbyint(static_cast<double>(d.epochMs()) / 1000.0);
    const std::string h = hexUpper(static_cast<uint32_t>(static_cast<int64_t>(seconds)));
    auto piece = [&](size_t from) { return from < h.size() ? h.substr(from, 2) : std::string(); };
    // Taking pieces from offsets 6, 4, 2 and 0 reverses the bytes of an eight-digit hex, so
    // "61A8B3C0" gives "C0B3A861", the order leSecondCount reads back.
    return piece(6) + piece(4) + piece(2) + piece(0);
}

std::string Utf8ToString(std::string_view bytes, int codePage) {
    // Code page 950 is the only one decoded as Big5; any other value is sanitized as UTF-8.
    if (codePage == 950) return Big5ToUtf8(bytes);
    return SanitizeUtf8(bytes);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

double Val(std::string_view text) {
    std::string digits;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipBlanks();
    // The sign, digits, one point and any inner blanks are gathered into digits for strtod, so "
    // -1 2.5x" reads as -12.5.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) digits += text[i++];
    bool point = false;
    // Most texts are whole numbers of a few digits: those need no decimal parser, and give the
    // same value, exactly.
    constexpr int kWholeDigits = 18;
    uint64_t whole = 0;
    int count = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            whole = whole * 10 + static_cast<uint64_t>(c - '0');
            ++count;
        } else if (c == '.' && !point) {
            point = true;
            digits += c;
        } else if (c != ' ' && c != '\t') {
            break;
        }
    }
    if (count == 0) return 0.0;
    // Eighteen digits always fit in uint64_t; a point or a longer run goes to strtod instead, and
    // a sign with no digits gives 0.
    if (!point && count <= kWholeDigits) {
        const double v = static_cast<double>(whole);
        return digits[0] == '-' ? -v : v;
    }
    return std::strtod(digits.c_str(), nullptr);
}

std::string NumberText(double v) {
    // 2.5 gives "2.5", and 1e20, past the whole-number range handled here, gives "1e+20".
    if (std::fabs(v) < 1e15 && v == std::floor(v)) return std::to_string(static_cast<long long>(v));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string BytesToHex(std::string_view bytes) {
    // Whole replies are logged this way, so no formatting call, nor even an append, per byte.
    std::string out(bytes.size() * 2, '\0');
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* at = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *at++ = kDigits[b >> 4];
        *at++ = kDigits[b & 0x0F];
    }
    return out;
}

std::string HexToBytes(std::string_view hex) {
    std::string out;
    // "ABC" gives the bytes 0xAB and 0x0C, because a trailing odd digit forms its own piece.
    forEachPiece(hex, [&](int v) { out += static_cast<char>(v); });
    return out;
}

}  // namespace ps

namespace ps {

std::optional<DateTime> ParseDateTimeText(std::string_view text) {
    // Up to six numbers: year, month, day and optionally hour, minute, second.
    int parts[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipBlanks();
    // "/" or "-" is taken only after the year and the month, blanks only after the day, and ":"
    // only after the hour and the minute.
    while (count < 6) {
        size_t start = i;
        long v = 0;
        // At most five digits keep v in range; a sixth digit stops the number and then fails the
        // whole-text check below.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 5)
            v = v * 10 + (text[i++] - '0');
        if (i == start) return std::nullopt;
        parts[count++] = static_cast<int>(v);
        if (i >= text.size()) break;
        const char sep = text[i];
        const bool dateSep = count < 3 && (sep == '/' || sep == '-');
        const bool timeSep = count > 3 && count < 6 && sep == ':';
        if (dateSep || timeSep) {
            ++i;
        } else if (count == 3 && sep == ' ') {
            skipBlanks();
            if (i >= text.size()) break;
        } else {
            break;
        }
    }
    skipBlanks();
    // Four numbers (a date with only an hour) are rejected, as is any text left over after
    // trailing blanks.
    if (i != text.size() || (count != 3 && count != 5 && count != 6)) return std::nullopt;
    DateTime d{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0};
    if (d.year < 1900 || d.month < 1 || d.month > 12 || d.day < 1 || d.hour > 23 || d.minute > 59 ||
        d.second > 59)
        return std::nullopt;
    // A day past the month's end would roll over: not a date.
    if (DateTime::fromEpochMs(d.epochMs()).day != d.day) return std::nullopt;
    return d;
}

}  // namespace ps
