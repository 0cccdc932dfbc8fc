// The iPass frame both ways and the LCD text encoding.
#include "ipass/ipass_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/conversions.h"

namespace ps {
namespace {

TEST(IPassFrame, RequestsFrameAsTheReaderExpects) {
    struct Case {
        const char* payload;
        const char* frame;
    };
    const std::vector<Case> cases = {
        {"000501", "10020004000501041003"},              // the poll
        {"000101", "10020004000101001003"},              // sign-on step 1: check byte 00
        {"00040101", "1002000500040101041003"},          // sign-on step 4
        {"020901000101", "100200070209010001010A1003"},  // the display reset
        {"0003011002", "100200060003011002101003"},      // a 10 in the payload is not stuffed
    };
    for (const auto& c : cases)
        EXPECT_EQ(BytesToHex(CSendStringIPass(c.payload)), c.frame) << c.payload;
}

TEST(IPassFrame, LcdTextAndCentring) {
    struct Case {
        const char* text;
        const char* hex;
        const char* column;
    };
    const std::vector<Case> cases = {
        {"", "", "09"},
        {"ABCDE", "4142434445", "06"},
        {"0123456789ABCDEF", "30313233343536373839414243444546", "01"},
        // A double-byte character never starts at an odd byte.
        {"A正", "4120A5BF", "07"},
        {"正常", "A5BFB160", "07"},
        {"01234567890123456789", "30313233343536373839303132333435", "01"},
        // Cut at 16 bytes, never inside a double-byte character.
        {"ABC一二三四五六七", "41424320A440A447A454A57CA4ADA4BB", "01"},
    };
    for (const auto& c : cases) {
        const std::string hex = ShowPRLcd(c.text);
        EXPECT_EQ(hex, c.hex) << c.text;
        EXPECT_EQ(IPassCentreColumn(hex), c.column) << c.text;
    }
}

std::string Frame(const char* payload) {
    return CSendStringIPass(payload);
}

TEST(IPassFrame, AssemblesRepliesFromAnyGrouping) {
    const std::string reply = Frame("000100000000112233445566");
    IPassFrameAssembler a;
    // Split over two reads: one frame, once.
    EXPECT_TRUE(a.feed(reply.substr(0, 5)).empty());
    auto got = a.feed(reply.substr(5));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].good);
    EXPECT_EQ(got[0].bytes, reply);
    EXPECT_EQ(a.held(), 0u);

    // Two frames in one read, the second split before its LEN.
    const std::string second = Frame("00020000001122334455667788");
    got = a.feed(reply + second.substr(0, 3));
    ASSERT_EQ(got.size(), 1u);
    got = a.feed(second.substr(3));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, second);
}

TEST(IPassFrame, BadFramesAreReportedAndDropped) {
    const std::string good = Frame("00050000000011223344");
    std::string badChk = good;
    badChk[badChk.size() - 3] ^= 0x01;
    std::string noEnd = good;
    noEnd[noEnd.size() - 1] = 0x04;

    struct Case {
        const char* what;
        std::string bytes;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"wrong check byte", badChk, "check byte wrong"},
        {"noise before a frame", std::string("\xAA\x55", 2), "bytes outside a frame"},
        {"no DLE ETX at its length", noEnd, "frame without DLE ETX at its length"},
        {"a length no reply has", std::string("\x10\x02\xFF\xFF", 4), "out of range"},
    };
    for (const auto& c : cases) {
        IPassFrameAssembler a;
        const auto got = a.feed(c.bytes + good);
        ASSERT_GE(got.size(), 2u) << c.what;
        EXPECT_FALSE(got.front().good) << c.what;
        EXPECT_NE(got.front().problem.find(c.problem), std::string::npos)
            << c.what << ": " << got.front().problem;
        // The good frame behind it is still found, once.
        EXPECT_TRUE(got.back().good) << c.what;
        EXPECT_EQ(got.back().bytes, good) << c.what;
        int goodCount = 0;
        for (const auto& p : got) goodCount += p.good;
        EXPECT_EQ(goodCount, 1) << c.what;
    }
}

TEST(IPassFrame, ReplyFieldsByDigitPosition) {
    const IPassReply r{BytesToHex(Frame("000100000000112233445566"))};
    EXPECT_EQ(r.len(), "000D");
    EXPECT_EQ(r.code(), "0001");
    EXPECT_EQ(r.status(), "0000");
    EXPECT_EQ(r.digits(21, 8), "11223344");
    EXPECT_EQ(r.digits(400, 2), "");
}

}  // namespace
}  // namespace ps
