// The journal's own words shared by the parts of the open payment's file: the kinds of the coin
// lines' records and where a journal stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/conversions.h"
#include "core/journal_record.h"

namespace ps::open_payment_records {

// A coin line's bytes before their quiet gap ended, and the mark that they were handled.
constexpr std::string_view kRaw = "raw";
constexpr std::string_view kRawTaken = "rawtaken";
constexpr std::string_view kRawName = "PayRaw";
// An acceptor's off among its line's bytes (reporting/after_off.h), on disk before it goes out.
constexpr std::string_view kRawOff = "rawoff";

// A journal's place is its length and the checksum of the bytes up to it, this many at most: the
// records there are stamped, so no other journal of the station ends in the same bytes.
constexpr size_t kPlaceBytes = 4096;

// "PayRaw?" line "?" the bytes in hex "?OK"; the mark that they were handled has no bytes.
inline std::string RawLine(const std::string& line, std::string_view bytes) {
    return std::string(kRawName) + "?" + line + "?" + BytesToHex(bytes) + "?OK";
}

// Where a journal of this length stands, from its last bytes (kPlaceBytes at most).
inline std::string PlaceOf(uint64_t length, std::string_view last) {
    return std::to_string(length) + "." + CrcHex(Crc32(last));
}

inline uint64_t PlaceFrom(uint64_t length) {
    return length > kPlaceBytes ? length - kPlaceBytes : 0;
}

}  // namespace ps::open_payment_records
