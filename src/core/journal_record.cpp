/*
 * Writes journal records and reads them back with a check. JournalRecordOf builds the head from
 * the event, the length and an optional stamp, and seals head and line with Crc32 written out by
 * CrcHex. JournalRecordAt parses the same fields at an offset, bounding each one. It accepts the
 * record only when CR LF sits where the length says and the checksum it computes again matches.
 */
#include "core/journal_record.h"

#include <array>

namespace ps {
namespace {

// A length of more than seven digits is no record: the eighth digit stops the loop and fails the
// "?" check.
constexpr size_t kMaxLengthDigits = 7;

// Eight bytes a step: table k gives a byte's share k bytes further on.
constexpr std::array<std::array<uint32_t, 256>, 8> kCrcTables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Table k is table k-1 pushed through one more zero byte, so a byte k places before the end of
    // an 8-byte block is folded in with one look-up.
    for (size_t k = 1; k < 8; ++k) {
        for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}();

}  // namespace

uint32_t Crc32(std::string_view a, std::string_view b) {
    const auto& t = kCrcTables;
    uint32_t c = 0xFFFFFFFFu;
    for (const std::string_view part : {a, b}) {
        const auto* p = reinterpret_cast<const unsigned char*>(part.data());
        size_t n = part.size();
        for (; n >= 8; n -= 8, p += 8) {
            // The register meets the block's first four bytes, read little-endian. The last four
            // enter fresh, each through the table of its distance from the block's end.
            const uint32_t lo = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                     uint32_t{p[3]} << 24);
            c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
                t[4][lo >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        }
        for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::string CrcHex(uint32_t v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = kHex[v & 0xF];
    return out;
}

bool StampCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '.';
}

std::string JournalRecordOf(std::string_view event, std::string_view line, std::string_view stamp) {
    // Event "pay" with line "abc" and no stamp gives head "pay?3?", the same bytes that
    // JournalRecordAt's head covers.
    std::string head = std::string(event) + "?" + std::to_string(line.size()) + "?";
    if (!stamp.empty()) head.append(stamp).append("?");
    std::string r;
    r.reserve(head.size() + line.size() + 12);
    r += kRecordMark;
    r += head;
    r += CrcHex(Crc32(head, line));
    r += '?';
    r += line;
    r += "\r\n";
    return r;
}

std::optional<JournalRecord> JournalRecordAt(std::string_view bytes, size_t at) {
    std::string_view s = bytes.substr(at);
    if (s.empty() || s[0] != kRecordMark) return std::nullopt;
    size_t i = 1;
    while (i < s.size() && s[i] >= 'a' && s[i] <= 'z' && i <= kMaxEventName) ++i;
    if (i == 1 || i >= s.size() || s[i] != '?') return std::nullopt;
    const size_t lengthAt = ++i;
    size_t length = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - lengthAt < kMaxLengthDigits)
        length = length * 10 + static_cast<size_t>(s[i++] - '0');
    if (i == lengthAt || i >= s.size() || s[i] != '?') return std::nullopt;
    std::string_view stamp;
    // A checksum is lower-case hex, so an upper-case "B" after the length can only start a stamp.
    if (i + 1 < s.size() && s[i + 1] == kStampMark) {
        const size_t stampAt = i + 1;
        size_t j = stampAt + 1;
        while (j < s.size() && j - stampAt < kMaxStamp && StampCharacter(s[j])) ++j;
        if (j >= s.size() || s[j] != '?') return std::nullopt;
        stamp = s.substr(stampAt, j - stampAt);
        i = j;
    }
    // Here i is at the "?" that ends the length or stamp, so head runs from the event through that
    // "?", as JournalRecordOf hashed it.
    const std::string_view head = s.substr(1, i);  // event, length, stamp and their separators
    const size_t crcAt = ++i;
    if (s.size() < crcAt + 9 || s[crcAt + 8] != '?') return std::nullopt;
    const size_t lineAt = crcAt + 9;
    if (s.size() < lineAt + length + 2 || s.substr(lineAt + length, 2) != "\r\n")
        return std::nullopt;
    const std::string_view line = s.substr(lineAt, length);
    if (s.substr(crcAt, 8) != CrcHex(Crc32(head, line))) return std::nullopt;
    // The size counts from at through the CR LF, so it is the offset of the next record.
    return JournalRecord{head.substr(0, head.find('?')), line, lineAt + length + 2, stamp};
}

}  // namespace ps
