#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace ps
