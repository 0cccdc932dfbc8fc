// The receive buffer of a server link: whole messages out of arrivals that TCP split or joined.
#include "server/message_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ps {
namespace {

struct FramingCase {
    const char* story;
    std::vector<std::string> arrivals;
    // What comes out at once, over all arrivals, and what the quiet time releases at the end.
    std::vector<std::string> atOnce;
    std::vector<std::string> afterQuiet;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesWholeMessagesInOrder) {
    const FramingCase& c = GetParam();
    MessageFramer framer;
    std::vector<std::string> atOnce;
    for (const auto& a : c.arrivals) {
        for (auto& m : framer.feed(a)) atOnce.push_back(m);
    }
    EXPECT_EQ(atOnce, c.atOnce);
    std::vector<std::string> afterQuiet;
    if (auto m = framer.flush()) afterQuiet.push_back(*m);
    EXPECT_EQ(afterQuiet, c.afterQuiet);
    EXPECT_FALSE(framer.holding());
}

INSTANTIATE_TEST_SUITE_P(
    ServerLink, Framing,
    ::testing::Values(
        FramingCase{"a message ending in ?OK", {"CheckLive?OK"}, {"CheckLive?OK"}, {}},
        FramingCase{"two messages in one arrival",
                    {"CheckLive?OKCheckLive?OK"},
                    {"CheckLive?OK", "CheckLive?OK"},
                    {}},
        FramingCase{"three different ones joined",
                    {"SpaceData?100?30?20?OKShowMessage?繳清?OKOpenDoor?OK"},
                    {"SpaceData?100?30?20?OK", "ShowMessage?繳清?OK", "OpenDoor?OK"},
                    {}},
        FramingCase{"split inside the second name",
                    {"CheckLive?OKChe", "ckLive?OK"},
                    {"CheckLive?OK", "CheckLive?OK"},
                    {}},
        FramingCase{"split inside the first name", {"Check", "Live?OK"}, {"CheckLive?OK"}, {}},
        FramingCase{
            "split inside a field", {"SpaceData?10", "0?30?20?OK"}, {"SpaceData?100?30?20?OK"}, {}},
        FramingCase{
            "split inside the closing OK", {"ShowMessage?abc?O", "K"}, {"ShowMessage?abc?O"}, {}},
        FramingCase{
            "every field closed, no OK", {"SpaceData?100?30?20?"}, {"SpaceData?100?30?20?"}, {}},
        FramingCase{"its OK joined to the next command",
                    {"SpaceData?100?30?20?", "OKCheckLive?OK"},
                    {"SpaceData?100?30?20?", "CheckLive?OK"},
                    {}},
        FramingCase{
            "last field still open waits", {"SpaceData?100?30?20"}, {}, {"SpaceData?100?30?20"}},
        FramingCase{"a bare name waits", {"CheckLive"}, {}, {"CheckLive"}},
        FramingCase{"a field that is OK is no end", {"ShowMessage?OK?x"}, {"ShowMessage?OK?x"}, {}},
        FramingCase{"a line end after OK: whole by its fields",
                    {"CheckLive?OK\r\n"},
                    {"CheckLive?OK\r\n"},
                    {}},
        FramingCase{"a line end after OK with fields open waits",
                    {"SpaceData?1?OK\r\n"},
                    {},
                    {"SpaceData?1?OK\r\n"}},
        FramingCase{"the whole-message command waits for its end",
                    {"PrintCheckData?1?2", "?3?OK"},
                    {"PrintCheckData?1?2?3?OK"},
                    {}},
        FramingCase{"an unknown name waits", {"Hello?1?"}, {}, {"Hello?1?"}},
        FramingCase{"a lone start of OK after an early message is dropped",
                    {"CheckLive?", "O"},
                    {"CheckLive?"},
                    {}}));

TEST(FramingBytes, SplitsBig5TextOnlyAtWholeCharacters) {
    // "繳清" in Big5 is C3 BA B2 4D: its second character's trail byte is an ASCII letter.
    MessageFramer framer;
    EXPECT_TRUE(framer.feed("ShowMessage?\xC3\xBA\xB2").empty());
    const auto out = framer.feed("\x4D?OK");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "ShowMessage?\xC3\xBA\xB2\x4D?OK");
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

TEST(FramingBoundaries, AHeldCommandWithAllItsFieldsEndsWhereTheNextArrivalStartsACommand) {
    MessageFramer framer;
    EXPECT_TRUE(framer.feed("CoinCount").empty());
    EXPECT_EQ(framer.feed("SpaceData?10?8?5?OK"),
              (std::vector<std::string>{"CoinCount", "SpaceData?10?8?5?OK"}));
    // A field still missing: the arrival continues the message.
    EXPECT_TRUE(framer.feed("SpaceData?10").empty());
    EXPECT_EQ(framer.feed("CheckLive?1?2?OK"),
              std::vector<std::string>{"SpaceData?10CheckLive?1?2?OK"});
}

}  // namespace
}  // namespace ps
