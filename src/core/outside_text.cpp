/*
 * Turns outside text into a form that cannot break one of the station's log lines, and turns it
 * back. Escaped walks the text once: ASCII bytes get named or \xNN escapes where they are
 * controls, multi-byte UTF-8 characters pass whole unless BreaksLines flags them, and bytes that
 * start no valid sequence are escaped one at a time. UnescapedOutside reverses only the escapes
 * the unquoted form writes.
 */
#include "core/outside_text.h"

#include "core/conversions.h"
#include "platform/text_codec.h"

namespace ps {
namespace {

void AppendHexEscape(std::string& out, unsigned char b) {
    out += "\\x";
    out += BytesToHex(std::string_view(reinterpret_cast<const char*>(&b), 1));
}

// A character a viewer or a terminal may take as a line end although it is no control byte:
// the C1 controls (NEL among them) and the line and paragraph separators.
bool BreaksLines(std::string_view sequence) {
    const auto b0 = static_cast<unsigned char>(sequence[0]);
    const auto b1 = static_cast<unsigned char>(sequence[1]);
    // For example, NEL is C2 85, so it is escaped, while the no-break space C2 A0 is kept as it
    // is.
    if (sequence.size() == 2) return b0 == 0xC2 && b1 < 0xA0;
    const auto b2 = static_cast<unsigned char>(sequence[2]);
    return sequence.size() == 3 && b0 == 0xE2 && b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9);
}

std::string Escaped(std::string_view text, bool quoted) {
    std::string out;
    out.reserve(text.size() + 2);
    if (quoted) out += '"';
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            switch (b) {
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '"':
                    // Only the quoted form escapes the quote. UnescapedOutside has no case for \",
                    // so only the bare form can be read back.
                    if (quoted) out += '\\';
                    out += '"';
                    break;
                default:
                    if (b < 0x20 || b == 0x7F) {
                        AppendHexEscape(out, b);
                    } else {
                        out += static_cast<char>(b);
                    }
            }
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(text, i);
        // A lone bad byte is escaped alone and the scan goes on at the next byte, so the
        // characters after it are still read as UTF-8.
        if (n == 0) {
            AppendHexEscape(out, b);
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, n);
        if (BreaksLines(sequence)) {
            // Each byte is escaped separately, so U+2028 comes out as \xE2\x80\xA8.
            for (const char c : sequence) AppendHexEscape(out, static_cast<unsigned char>(c));
        } else {
            out += sequence;
        }
        i += n;
    }
    if (quoted) out += '"';
    return out;
}

}  // namespace

std::string QuotedOutside(std::string_view text) {
    return Escaped(text, true);
}

std::string EscapedOutside(std::string_view text) {
    return Escaped(text, false);
}

std::optional<std::string> UnescapedOutside(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            // Bytes that are not escapes are copied as they are, raw control bytes included.
            out += escaped[i];
            continue;
        }
        // A lone backslash at the end is refused.
        if (++i >= escaped.size()) return std::nullopt;
        switch (escaped[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // Two digits must follow the x; "\x4" at the end gives nullopt.
                if (i + 2 >= escaped.size()) return std::nullopt;
                const int high = HexDigitValue(escaped[i + 1]);
                const int low = HexDigitValue(escaped[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                // For example, \x7F gives 7 * 16 + 15 = 127.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace ps
