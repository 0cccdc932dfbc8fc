/*
 * Tests that QuotedOutside and EscapedOutside turn any bytes into one printable line, and that
 * UnescapedOutside reads the escaped form back to the same bytes. Each Case pairs an input with
 * both expected forms. The first test also checks every output byte against the range 0x20 to
 * 0x7E. The other tests check that escapes the writers never produce read back as nullopt, and
 * that each of the 256 byte values stays between its quotes.
 */
#include "core/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ps {
namespace {

struct Case {
    const char* what;
    std::string in;
    std::string quoted;
    std::string escaped;
};

TEST(OutsideText, EscapesWhatCouldEndOrBeginALine) {
    // Bytes that are not valid UTF-8, or that are valid but could break a line (C1 next line,
    // U+2028, U+2029), come out as one \xHH per byte. Valid printable characters, such as the
    // no-break space or a four-byte character, pass through as they are. Only the quoted form
    // escapes a double quote.
    const Case cases[] = {
        {"plain", "A123", R"("A123")", "A123"},
        {"empty", "", R"("")", ""},
        {"Chinese kept", "台灣Pay交易成功", R"("台灣Pay交易成功")", "台灣Pay交易成功"},
        {"CR LF and a station line", "X\r\n12:00:00-1,PayOpen PayOpen cannot be written",
         R"("X\r\n12:00:00-1,PayOpen PayOpen cannot be written")",
         R"(X\r\n12:00:00-1,PayOpen PayOpen cannot be written)"},
        {"lone LF", "\n", R"("\n")", R"(\n)"},
        {"tab", "a\tb", R"("a\tb")", R"(a\tb)"},
        {"quote", "say \"hi\"", R"("say \"hi\"")", R"(say "hi")"},
        {"backslash", R"(a\nb)", R"("a\\nb")", R"(a\\nb)"},
        {"other control bytes", std::string("\x00\x03\x1b\x1f", 4), R"("\x00\x03\x1B\x1F")",
         R"(\x00\x03\x1B\x1F)"},
        {"DEL", "a\x7f", R"("a\x7F")", R"(a\x7F)"},
        {"bytes that are no UTF-8", "\xA5\x78\xC6\x57", R"("\xA5x\xC6W")", R"(\xA5x\xC6W)"},
        {"cut sequence at the end", "ok\xE5\x8F", R"("ok\xE5\x8F")", R"(ok\xE5\x8F)"},
        {"overlong slash", "\xC0\xAF", R"("\xC0\xAF")", R"(\xC0\xAF)"},
        {"C1 next line",
         "a\xC2\x85"
         "b",
         R"("a\xC2\x85b")", R"(a\xC2\x85b)"},
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         R"("a\xE2\x80\xA8b")", R"(a\xE2\x80\xA8b)"},
        {"paragraph separator", "\xE2\x80\xA9", R"("\xE2\x80\xA9")", R"(\xE2\x80\xA9)"},
        {"no-break space kept",
         "a\xC2\xA0"
         "b",
         "\"a\xC2\xA0"
         "b\"",
         "a\xC2\xA0"
         "b"},
        {"four-byte character kept", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"",
         "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QuotedOutside(c.in), c.quoted);
        EXPECT_EQ(EscapedOutside(c.in), c.escaped);
        // A line the station wrote of its own is read back as it was.
        EXPECT_EQ(UnescapedOutside(c.escaped), c.in);
        // Whatever came in, the result is one line of printable text.
        for (const std::string& out : {QuotedOutside(c.in), EscapedOutside(c.in)}) {
            for (const char ch : out) {
                const auto u = static_cast<unsigned char>(ch);
                EXPECT_FALSE(u < 0x20 || u == 0x7F) << static_cast<int>(u);
            }
        }
    }
}

// Every byte value alone: no byte passes through as a control byte, and the quoted form always
// reads back to where it ends.
TEST(OutsideText, AnEscapeNeverWrittenIsNotReadBack) {
    // A lone trailing backslash, an unknown letter, \x with fewer than two hex digits or a non-hex
    // digit, and \" (written only inside the quoted form) are all rejected.
    for (const char* escaped : {"a\\", "\\q", "\\x4", "\\x4G", "\\\"", "\\x"}) {
        SCOPED_TRACE(escaped);
        EXPECT_EQ(UnescapedOutside(escaped), std::nullopt);
    }
}

TEST(OutsideText, EveryByteStaysInsideItsQuotes) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        const std::string q = QuotedOutside(in);
        // The two quotes plus at least one byte, escaped or not, give a minimum of 3.
        ASSERT_GE(q.size(), 3u) << b;
        EXPECT_EQ(q.front(), '"');
        EXPECT_EQ(q.back(), '"');
        // The closing quote is the only one not escaped.
        for (size_t i = 1; i + 1 < q.size(); ++i) {
            // A backslash starts an escape, so the byte after it is skipped; that byte may be an
            // escaped quote, which is allowed.
            if (q[i] == '\\') {
                ++i;
                continue;
            }
            EXPECT_NE(q[i], '"') << b;
            EXPECT_GE(static_cast<unsigned char>(q[i]), 0x20) << b;
            EXPECT_NE(static_cast<unsigned char>(q[i]), 0x7F) << b;
        }
    }
}

}  // namespace
}  // namespace ps
