// A journal record: one change written to a file that must survive a kill or a power cut, made
// so that a record a cut tore, zero-filled or garbled never reads as written:
// "#" event "?" length "?" [stamp "?"] checksum (8 hex digits) "?" line CR LF.
// The checksum (CRC-32) covers the event, the length, the stamp and the line; the length lets
// the line hold any byte, line ends included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ps {

inline constexpr char kRecordMark = '#';
// A stamp begins with this mark and holds only letters, digits, "-" and ".".
inline constexpr char kStampMark = 'B';
inline constexpr size_t kMaxStamp = 80;
inline constexpr size_t kMaxEventName = 16;

// The CRC-32 of zip files over a, then b.
uint32_t Crc32(std::string_view a, std::string_view b = {});
std::string CrcHex(uint32_t v);  // eight lower-case hex digits
bool StampCharacter(char c);

std::string JournalRecordOf(std::string_view event, std::string_view line,
                            std::string_view stamp = {});

struct JournalRecord {
    std::string_view event;
    std::string_view line;
    size_t size = 0;
    std::string_view stamp;  // empty in a record written before records were stamped
};
// The whole record at `at`, or nullopt when none begins there.
std::optional<JournalRecord> JournalRecordAt(std::string_view bytes, size_t at);

}  // namespace ps
