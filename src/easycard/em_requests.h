// The EasyCard reader's request blocks and the authorisation host's messages, built as hex text
// (two upper-case digits per byte) from the station's values. All pure; the layouts belong to
// the reader and the card scheme and are sent as they stand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ps {

// A moment as the reader's requests carry it: whole seconds, the same second in the date-time
// text and in the second count.
DateTime WholeSecond(DateTime t);

// The block text without its check byte: NAD 00, PCB 00, LEN, then the APDU.
std::string EMBlockText(std::string_view apduHex);
// The block's bytes as they go on the line, with the XOR check byte at the end.
std::string EMBlockBytes(std::string_view blockHex);
// A reply block is whole when its LEN agrees with its size and its check byte with its bytes.
bool EMReplyBlockGood(std::string_view bytes);

// Each character's code as two hex digits ("0801" gives "30383031").
std::string AsciiHex(std::string_view ascii);
// Each character's code in the system code page (Big5) as two hex digits, of a double-byte
// code only its low byte ("AB" gives "4142").
std::string CodeLowBytesHex(std::string_view utf8);
// An amount as the reader takes it: three bytes, little-endian (0 to 16,777,215).
std::string AmountLE3(int32_t dollars);
// The status word of a reply block's hex text; empty for a text too short to hold one.
std::string EMStatusWord(std::string_view reply);
// The request serial as six digits with leading zeros.
std::string EMSerialText(std::string_view serial);

// The 64 data bytes of both resets: the request's date-time as text and, at offset 36, as
// seconds counted in local time, and the serial.
std::string EMResetData(const DateTime& now, std::string_view serial);
// The 128 data bytes of the sign-on, taken from the host's 203-byte reply; nothing when the
// reply is not 406 hex digits or its flag bits are not binary digits.
std::optional<std::string> EMSignOnData(std::string_view r6Reply);

// The 362-byte authorisation request from the online reset's 250 data bytes, the reset's
// date-time (28 hex digits) and the serial; nothing when the reset data are not 500 digits.
std::optional<std::string> R6RequestHex(std::string_view resetData, std::string_view resetTimeHex,
                                        std::string_view serial);
// The 69-byte confirm: the time of the request (8 digits), the sign-on's status word and data.
std::optional<std::string> R6ConfirmHex(std::string_view resetData, std::string_view r6Time,
                                        std::string_view signOnStatus, std::string_view signOnData);

}  // namespace ps
