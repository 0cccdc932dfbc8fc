// The credit-card terminal's sale request and the terminal's texts assembled from any grouping.
#include "ipass/credit_card_terminal.h"

#include <gtest/gtest.h>

namespace ps {
namespace {

// The frame is STX, a 144-character body, ETX, then one check byte. In the body, "01" and 31 zeros
// come first. Then come 12 amount digits with two implied decimals, so 150 becomes "000000015000".
// Then 70 zeros, the 10-character argument at offset 115, and a fixed tail with an "N".
TEST(CreditCardTerminal, TheRequestFor150) {
    const std::string f = CreditCardRequest(150, "0000000000");
    ASSERT_EQ(f.size(), 147u);
    EXPECT_EQ(f[0], '\x02');
    EXPECT_EQ(f[145], '\x03');
    const std::string body = f.substr(1, 144);
    EXPECT_EQ(body.substr(0, 33), "01" + std::string(31, '0'));
    EXPECT_EQ(body.substr(33, 12), "000000015000");  // seven 0, the digits 150, "00"
    EXPECT_EQ(body.substr(45, 70), std::string(70, '0'));
    EXPECT_EQ(body.substr(115, 10), "0000000000");
    EXPECT_EQ(body.substr(125), "00000000000N0000000");
    // The check byte is the XOR of every body byte and the ETX. Starting from 0x03 folds the ETX
    // in. An empty text gives 0.
    uint8_t x = 0x03;
    for (char c : body) x ^= static_cast<uint8_t>(c);
    EXPECT_EQ(static_cast<uint8_t>(f[146]), x);
    EXPECT_EQ(CalLRC(""), 0);
    // Amounts beyond 16 bits go whole.
    EXPECT_EQ(CreditCardRequest(40000, "0000000000").substr(34, 10), "0000040000");
}

// Every case feeds its reads to a fresh assembler and expects the listed kinds in order. Noise and
// stray STX bytes come back as Other texts and do not swallow a following result.
TEST(CreditCardTerminal, TextsFromAnyGrouping) {
    const std::string result = CreditCardRequest(150, "0000000000");
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<CreditCardText::Kind> kinds;
        bool checkOk;
    };
    std::string bad = result;
    // Flipping two bits of the check byte leaves the frame a Result, but its check fails.
    bad[146] = static_cast<char>(bad[146] ^ 0x11);
    using K = CreditCardText::Kind;
    const std::vector<Case> cases = {
        {"pair", {std::string("\x06\x06", 2)}, {K::Ack}, false},
        {"pair split", {std::string(1, '\x06'), std::string(1, '\x06')}, {K::Ack}, false},
        {"result whole", {result}, {K::Result}, true},
        {"result split",
         {result.substr(0, 50), result.substr(50, 96), result.substr(146)},
         {K::Result},
         true},
        {"bad check byte", {bad}, {K::Result}, false},
        {"pair then result in one read",
         {std::string("\x06\x06", 2) + result},
         {K::Ack, K::Result},
         true},
        {"noise then result", {"hello" + result}, {K::Other, K::Result}, true},
        {"a stray STX, then a result",
         {std::string("\x02" "12"), result},
         {K::Other, K::Result},
         true},
        {"a stray STX and a result in one read",
         {std::string("\x02" "12") + result},
         {K::Other, K::Result},
         true},
        {"short frame",
         {"\x02"
          "123\x03"
          "X"},
         {K::Other},
         false},
    };
    for (const auto& c : cases) {
        CreditCardFrames frames;
        std::vector<CreditCardText> got;
        for (const auto& r : c.reads) {
            for (auto& t : frames.feed(r)) got.push_back(t);
        }
        ASSERT_EQ(got.size(), c.kinds.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].kind, c.kinds[i]) << c.what;
        // Here the result frame is the request for 150 itself, so amount() must give back the
        // amount written into it.
        if (got.back().kind == K::Result) {
            EXPECT_EQ(got.back().checkOk, c.checkOk) << c.what;
            EXPECT_EQ(got.back().amount(), 150) << c.what;
        }
        // After every grouping, including noise and a short frame, no bytes may stay held for a
        // later read.
        EXPECT_EQ(frames.held(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace ps
