#include "platform/text_codec.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <random>
#include <vector>

namespace ps {
namespace {

TEST(TextCodec, RoundTripsTraditionalChinese) {
    const std::string text = "繳費1?您已繳清費用  請於4分鐘內離場";
    const Big5Text big5 = Utf8ToBig5(text);
    EXPECT_EQ(big5.substituted, 0);
    EXPECT_EQ(big5.bytes.substr(0, 4), "\xC3\xBA\xB6\x4F");  // 繳費 in code page 950
    EXPECT_EQ(Big5ToUtf8(big5.bytes), text);
}

TEST(TextCodec, CharacterOutsideBig5NeverBecomesTheFieldSeparator) {
    const Big5Text big5 = Utf8ToBig5("A😀B?OK");
    EXPECT_EQ(big5.substituted, 1);
    // Only the real separator is a "?" on the wire.
    EXPECT_EQ(std::count(big5.bytes.begin(), big5.bytes.end(), '?'), 1);
    EXPECT_EQ(Big5ToUtf8(big5.bytes), std::string("A") + std::string(kBig5Substitute) + "B?OK");
}

TEST(TextCodec, BadBytesDoNotLoseTheRest) {
    EXPECT_EQ(Big5ToUtf8(std::string("AB\x81", 3)), "AB\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToBig5("A\xFF"
                         "B")
                  .bytes.front(),
              'A');
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
    EXPECT_TRUE(IsValidUtf8("繳費"));
}

TEST(TextCodec, PlainAsciiIsTheSameBytesBothWays) {
    // Control bytes included: a record's CR LF and a frame's ETX pass through unchanged.
    std::string ascii;
    for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
    const Big5Text big5 = Utf8ToBig5(ascii);
    EXPECT_EQ(big5.bytes, ascii);
    EXPECT_EQ(big5.substituted, 0);
    EXPECT_EQ(Big5ToUtf8(ascii), ascii);
    // One byte past ASCII anywhere in the text still goes through the code page.
    EXPECT_EQ(Big5ToUtf8("PayInfo?\xC3\xBA\xB6\x4F?OK"), "PayInfo?繳費?OK");
    EXPECT_EQ(Utf8ToBig5("PayInfo?繳費?OK").bytes, "PayInfo?\xC3\xBA\xB6\x4F?OK");
}

// The whole text through the code page in one go, each character it lacks substituted: what
// the conversion must give however it splits the text.
Big5Text WholeTextBig5(const std::string& utf8In) {
    const std::string utf8 = SanitizeUtf8(utf8In);
    iconv_t cd = iconv_open("CP950", "UTF-8");
    Big5Text out;
    auto convert = [&](std::string_view in) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        std::string buf(in.size() * 4 + 16, '\0');
        char* dst = buf.data();
        size_t room = buf.size();
        iconv(cd, &src, &left, &dst, &room);
        out.bytes.append(buf.data(), static_cast<size_t>(dst - buf.data()));
        return in.size() - left;
    };
    std::string_view rest = utf8;
    while (!rest.empty()) {
        const size_t done = convert(rest);
        if (done >= rest.size()) break;
        size_t n = 1;
        while (done + n < rest.size() &&
               (static_cast<unsigned char>(rest[done + n]) & 0xC0) == 0x80)
            ++n;
        convert(kBig5Substitute);
        ++out.substituted;
        rest.remove_prefix(done + n);
    }
    iconv_close(cd);
    return out;
}

TEST(TextCodec, MixedTextConvertsAsTheWholeTextWould) {
    // Pieces a line is made of: field text, separators, Chinese words, a character Big5 lacks,
    // bytes that are not UTF-8, and control bytes.
    const std::vector<std::string> pieces = {
        "PayInfo?", "30",   "?", "停車費", "元", "繳費1", "😀", "\xFF", "\xE7\xB9",
        "\r\n",     "\x03", "A", "～",     "①",  "¥",     " ", "\\",   "請於4分鐘內離場"};
    std::mt19937 random(33);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        const Big5Text want = WholeTextBig5(text);
        const Big5Text got = Utf8ToBig5(text);
        ASSERT_EQ(got.bytes, want.bytes) << text;
        ASSERT_EQ(got.substituted, want.substituted) << text;
    }
}

}  // namespace
}  // namespace ps
