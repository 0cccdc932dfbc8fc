/*
 * Builds the reader's command blocks and the host's authorisation messages as upper-case hex text,
 * two digits per byte, and checks the reader's reply blocks. Small helpers cut bytes and single
 * bits out of hex text by byte offset. The public functions join fixed fields, ASCII-coded text
 * and slices of earlier replies into fixed layouts. A reset's data feed R6RequestHex, the host's
 * reply feeds EMSignOnData, and R6ConfirmHex reuses the reset data with the sign-on's status word
 * and data. No function keeps state between calls.
 */
#include "easycard/em_requests.h"

#include <algorithm>
#include <cstdio>

#include "core/conversions.h"
#include "ipass/card_conversions.h"
#include "platform/text_codec.h"

namespace ps {
namespace {

std::string Hex2(unsigned v) {
    char buf[4];
    // Only the low byte is kept, so 0x1FF gives "FF" and the text always fits the buffer with its
    // terminator.
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

// Bytes [from, from + count) of a hex text.
std::string Bytes(std::string_view hex, size_t from, size_t count = 1) {
    // Offsets count bytes: from 3 with count 2 takes hex digits 6 to 9.
    return std::string(hex.substr(2 * from, 2 * count));
}

// Bit n of a byte of a hex text, as "0" or "1".
char Bit(std::string_view hex, size_t byte, int n) {
    // The byte's two digits are read as a number and bit n is tested, bit 0 being the lowest: byte
    // "A5" with n 2 gives '1'.
    const int v = static_cast<int>(LeadingHexValue(hex.substr(2 * byte, 2)));
    return ((v >> n) & 1) ? '1' : '0';
}

std::string Zeros(size_t bytes) {
    return std::string(2 * bytes, '0');
}

}  // namespace

DateTime WholeSecond(DateTime t) {
    // Without milliseconds, the date-time text and the second count built from this value name the
    // same second.
    t.millisecond = 0;
    return t;
}

std::string EMBlockText(std::string_view apduHex) {
    // The length byte counts APDU bytes: the 5-byte "8003000028" gives "000005" followed by the
    // APDU.
    return "0000" + Hex2(static_cast<unsigned>(apduHex.size() / 2)) + std::string(apduHex);
}

std::string EMBlockBytes(std::string_view blockHex) {
    std::string bytes = HexToBytes(blockHex);
    unsigned char edc = 0;
    // The check byte is the XOR of every byte before it, NAD and PCB included.
    for (unsigned char c : bytes) edc ^= c;
    bytes.push_back(static_cast<char>(edc));
    return bytes;
}

bool EMReplyBlockGood(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const size_t len = static_cast<unsigned char>(bytes[2]);
    // NAD, PCB and LEN before the data and the check byte after it add four bytes, so LEN 2 needs
    // exactly 6 bytes.
    if (bytes.size() != len + 4) return false;
    unsigned char edc = 0;
    // The XOR over the whole block, check byte included, is 0 only when the check byte equals the
    // XOR of the rest.
    for (unsigned char c : bytes) edc ^= c;
    return edc == 0;
}

std::string AsciiHex(std::string_view ascii) {
    std::string hex;
    for (unsigned char c : ascii) hex += Hex2(c);
    return hex;
}

std::string CodeLowBytesHex(std::string_view utf8) {
    std::string hex;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone sets the character's length; a stray continuation byte (0x80 to
        // 0xBF) counts as one.
        const size_t len = lead < 0x80    ? 1
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC0 ? 2
                                          : 1;
        // Each character is converted on its own, and one that yields no code adds nothing.
        const std::string code = Utf8ToBig5(utf8.substr(i, len)).bytes;
        if (!code.empty()) hex += Hex2(static_cast<unsigned char>(code.back()));
        i += len;
    }
    return hex;
}

std::string AmountLE3(int32_t dollars) {
    // Negative amounts become 0 and larger ones 16,777,215: 1000 (0x0003E8) gives "E80300".
    const auto v = static_cast<unsigned>(std::clamp<int32_t>(dollars, 0, 0xFFFFFF));
    return Hex2(v) + Hex2(v >> 8) + Hex2(v >> 16);
}

std::string EMStatusWord(std::string_view reply) {
    // The last two digits are the check byte, so the four before them are the status word:
    // "...9000A7" gives "9000".
    return reply.size() >= 6 ? std::string(reply.substr(reply.size() - 6, 4)) : std::string();
}

std::string EMSerialText(std::string_view serial) {
    // Padding and then taking the last six digits always gives six: "42" gives "000042" and
    // 1234567 gives "234567".
    const std::string padded = "000000" + NumberText(Val(serial));
    return padded.substr(padded.size() - 6);
}

std::string EMResetData(const DateTime& at, std::string_view serial) {
    const DateTime now = WholeSecond(at);
    // The fixed parts before the second count add up to 36 bytes (10 + 2 + 14 date characters + 6
    // serial digits + 4), and 24 bytes of fixed values and zeros follow it.
    return "30303030303030303031" + std::string("3031") + AsciiHex(now.format("yyyyMMddHHmmss")) +
           AsciiHex(EMSerialText(serial)) + "30303031" + DateToUnixDateTimeShift(now) +
           "0808000000000008" + Zeros(4) + "11" + Zeros(11);
}

std::optional<std::string> EMSignOnData(std::string_view r) {
    // 406 digits are the reply's 203 bytes.
    if (r.size() != 406) return std::nullopt;
    // Takes only a byte's second hex digit as one flag bit.
    auto second = [&](size_t byte) { return r.substr(2 * byte + 1, 1); };
    // Each flag is eight characters that must be binary digits: two single digits and three whole
    // bytes in the first, four zeros, two single digits and one byte in the second.
    std::string flag1 = std::string(second(86)) + std::string(second(78)) + Bytes(r, 197) +
                        Bytes(r, 198) + Bytes(r, 199);
    std::string flag2 = "0000" + std::string(second(83)) + std::string(second(75)) + Bytes(r, 72);
    const auto f1 = BinaryToHex(flag1);
    const auto f2 = BinaryToHex(flag2);
    if (!f1 || !f2) return std::nullopt;
    // When each flag gives one byte, the pieces add up to 128 bytes.
    return Bytes(r, 59, 8) + Bytes(r, 124, 16) + Bytes(r, 140) + Bytes(r, 141, 40) +
           Bytes(r, 181, 16) + *f1 + *f2 + Bytes(r, 73, 2) + Bytes(r, 76, 2) + Bytes(r, 84, 2) +
           Bytes(r, 79) + Bytes(r, 80, 3) + Zeros(31) + Bytes(r, 113) + Bytes(r, 200, 3);
}

std::optional<std::string> R6RequestHex(std::string_view d, std::string_view resetTimeHex,
                                        std::string_view serial) {
    // 500 digits are 250 data bytes, and 28 digits are the 14 ASCII characters of yyyyMMddHHmmss.
    if (d.size() != 500 || resetTimeHex.size() != 28) return std::nullopt;
    std::string m = "0168" + AsciiHex("99903480") + AsciiHex("0800") + AsciiHex("345") +
                    AsciiHex("881999") + Zeros(4);
    m += Bytes(d, 31, 4) + Bytes(d, 33) + Bytes(d, 227, 4) + AsciiHex("01");
    m += std::string(resetTimeHex) + AsciiHex(EMSerialText(serial)) + AsciiHex("0001");
    m += Bytes(d, 36, 8) + Bytes(d, 35) + Bytes(d, 11, 8) + Bytes(d, 19, 4) + Bytes(d, 23, 8) +
         Bytes(d, 5, 6) + AsciiHex("079");
    // Single bits of data bytes 187 and 188 are written out as digit characters, most of them
    // after a '0' so that each fills one byte.
    m += std::string{Bit(d, 188, 1), Bit(d, 188, 0)} + Bytes(d, 189, 2) +
         std::string{'0', Bit(d, 188, 2)} + Bytes(d, 191, 2) + std::string{'0', Bit(d, 187, 6)} +
         Bytes(d, 195) + Bytes(d, 196, 3) + std::string{'0', Bit(d, 188, 3)} + Bytes(d, 193, 2) +
         std::string{'0', Bit(d, 187, 7)} + Zeros(9);
    m += Bytes(d, 199, 3) + Bytes(d, 205, 8) + Bytes(d, 202, 3) + Zeros(28);
    m += Bytes(d, 73, 6) + Bytes(d, 76, 3) + Zeros(3) + Bytes(d, 45, 8) + Bytes(d, 151, 4) +
         Bytes(d, 44) + Bytes(d, 53, 3) + Bytes(d, 56) + Bytes(d, 57) + Bytes(d, 79, 40) +
         Bytes(d, 119, 32) + Bytes(d, 155, 8) + Bytes(d, 163, 8);
    m += Bytes(d, 58, 3) + Bytes(d, 64, 3) + Bytes(d, 67, 3) + Bytes(d, 70, 3) + Bytes(d, 61, 3);
    m += AsciiHex("0000000001") + Bytes(d, 171, 16) + Bytes(d, 217, 6) + Bytes(d, 223, 4) +
         Bytes(d, 227, 4) + Bytes(d, 231) + Bytes(d, 232, 2) + Bytes(d, 234, 16);
    m += std::string{Bit(d, 187, 5), Bit(d, 187, 4)} + "01" +
         std::string{Bit(d, 187, 3), Bit(d, 187, 2)} + std::string{Bit(d, 187, 1), Bit(d, 187, 0)};
    return m;
}

std::optional<std::string> R6ConfirmHex(std::string_view d, std::string_view r6Time,
                                        std::string_view signOnStatus,
                                        std::string_view signOnData) {
    // 8 digits are 4 bytes and 58 digits are 29 bytes of sign-on data, of which the confirm takes
    // byte 0 and bytes 13 to 28.
    if (d.size() != 500 || r6Time.size() != 8 || signOnStatus.size() != 4 ||
        signOnData.size() != 58)
        return std::nullopt;
    return "0043" + AsciiHex("99903480") + AsciiHex("0801") + AsciiHex("052") + AsciiHex("881999") +
           Zeros(2) + Bytes(d, 31, 4) + std::string(r6Time) + std::string(signOnStatus) + Zeros(7) +
           Bytes(d, 73, 6) + Bytes(d, 151, 4) + Bytes(signOnData, 0) + Bytes(signOnData, 13, 16);
}

}  // namespace ps
