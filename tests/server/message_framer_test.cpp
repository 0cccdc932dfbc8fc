// The receive buffer of a server link: whole messages out of arrivals that TCP split or joined.
#include "server/message_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace ps {
namespace {

// One story of TCP arrivals: the messages each feed must return at once, collected over all
// arrivals, and what flush must still release once the arrivals stop.
struct FramingCase {
    const char* story;
    std::vector<std::string> arrivals;
    // What comes out at once, over all arrivals, and what the quiet time releases at the end.
    std::vector<std::string> atOnce;
    std::vector<std::string> afterQuiet;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Feeds the arrivals in order and gathers every message each feed returns. A flush then stands for
// the quiet time and releases at most one held message. After that nothing may be held, even where
// the bytes were dropped, as with the lone "K" in the closing-OK split.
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

// Each story becomes the test name through CaseName, so stories must stay distinct.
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
                    {}}),
    [](const auto& info) { return test::CaseName(info.param.story); });

TEST(FramingBytes, SplitsBig5TextOnlyAtWholeCharacters) {
    // "繳清" in Big5 is C3 BA B2 4D: its second character's trail byte is an ASCII letter.
    MessageFramer framer;
    // The arrival ends on the lead byte 0xB2 with its trail byte still to come, so nothing is
    // released yet.
    EXPECT_TRUE(framer.feed("ShowMessage?\xC3\xBA\xB2").empty());
    // The second arrival starts with the trail byte 0x4D, which is also the ASCII letter M. It has
    // to be joined to the held lead byte, not read as the start of new text.
    const auto out = framer.feed("\x4D?OK");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "ShowMessage?\xC3\xBA\xB2\x4D?OK");
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// A held message ends at an arrival's start only when the held command already has all its fields;
// otherwise the arrival is glued on.
TEST(FramingBoundaries, AHeldCommandWithAllItsFieldsEndsWhereTheNextArrivalStartsACommand) {
    MessageFramer framer;
    // "CoinCount" alone may still grow, so it stays held.
    EXPECT_TRUE(framer.feed("CoinCount").empty());
    // The arrival opens with a whole command name and a '?', and the held "CoinCount" has all its
    // fields, so both come out in arrival order.
    EXPECT_EQ(framer.feed("SpaceData?10?8?5?OK"),
              (std::vector<std::string>{"CoinCount", "SpaceData?10?8?5?OK"}));
    // A field still missing: the arrival continues the message.
    EXPECT_TRUE(framer.feed("SpaceData?10").empty());
    // "SpaceData?10" still lacks fields, so "CheckLive" counts as more of its text. The "?OK" at
    // the end then closes the joined message.
    EXPECT_EQ(framer.feed("CheckLive?1?2?OK"),
              std::vector<std::string>{"SpaceData?10CheckLive?1?2?OK"});
}

}  // namespace
}  // namespace ps

#include <random>

#include "server/command_table.h"

namespace ps {
namespace {

// The framer as it first was: everything held is searched again at each arrival. Slow on a long
// hold, but plainly right; the framer must give the same messages for any cut of any stream.
class SearchAgainFramer {
  public:
    // Each feed first decides whether the held text ends where this arrival starts. It then
    // appends the arrival and cuts whole messages off the front until no rule cuts any more.
    std::vector<std::string> feed(std::string_view bytes) {
        std::vector<std::string> out;
        // The held text goes out before the arrival joins it only if no OK is owed, the held
        // command has all its fields, and the arrival starts with a whole name followed by '?' or
        // ending there. Example: held "CoinCount", then arrival "SpaceData?10?8?5?OK".
        if (tail_.empty() && !buf_.empty() && HasAll(buf_, 0) && WholeNameStarts(bytes)) {
            out.push_back(std::move(buf_));
            buf_.clear();
        }
        buf_ += bytes;
        while (!buf_.empty()) {
            // tail_ is the rest of an OK still owed after a message went out ending in "?" or
            // "?O", e.g. "K" after "ShowMessage?abc?O". Matching bytes at the front are dropped as
            // that message's end.
            if (!tail_.empty()) {
                if (buf_.starts_with(tail_)) {
                    buf_.erase(0, tail_.size());
                    tail_.clear();
                    continue;
                }
                // A buffer that is only a prefix of the owed tail, e.g. "O" while "OK" is owed,
                // may still complete it, so wait. Any other buffer drops the tail and is parsed as
                // usual.
                if (tail_.starts_with(buf_)) break;
                tail_.clear();
            }
            bool cut = false;
            // Every "?OK" is tried from the left. One ends a message only at the buffer's end or
            // before text that could start a command, so in "CheckLive?OKChe" the cut falls after
            // the OK, while "ShowMessage?OK?x" is not cut there.
            for (size_t p = buf_.find("?OK"); p != std::string::npos; p = buf_.find("?OK", p + 1)) {
                const size_t end = p + 3;
                if (end == buf_.size() || StartsAt(buf_, end)) {
                    out.push_back(buf_.substr(0, end));
                    buf_.erase(0, end);
                    cut = true;
                    break;
                }
            }
            if (cut) continue;
            // When no "?OK" ends a message but the command's fields are all closed by a '?', the
            // whole buffer goes out without an OK, e.g. "SpaceData?100?30?20?".
            if (HasAll(buf_, 1)) {
                // The text after the last '?' is checked: if it is "" or "O" it may be an OK just
                // begun, and tail_ records "OK" or "K". The next arrival "OKCheckLive?OK" then
                // gives only "CheckLive?OK".
                const std::string last = buf_.substr(buf_.rfind('?') + 1);
                if (last.size() < 2 && std::string_view("OK").starts_with(last))
                    tail_ = std::string("OK").substr(last.size());
                out.push_back(std::move(buf_));
                buf_.clear();
                continue;
            }
            // The front is incomplete: it is kept whole for the next arrival.
            break;
        }
        return out;
    }

  private:
    // Checks whether the text at `at` could open a command. A rest no longer than a name must be a
    // prefix of it, e.g. "Che"; a longer rest must be a whole name followed by '?'.
    static bool StartsAt(std::string_view buf, size_t at) {
        const std::string_view rest = buf.substr(at);
        for (const auto& row : ServerCommands()) {
            if (rest.size() <= row.name.size()
                    ? row.name.starts_with(rest)
                    : rest.starts_with(row.name) && rest[row.name.size()] == '?')
                return true;
        }
        return false;
    }
    // Unlike StartsAt this needs the whole name, so an arrival of just "Che" never releases what
    // is held.
    static bool WholeNameStarts(std::string_view b) {
        for (const auto& row : ServerCommands()) {
            if (b.starts_with(row.name) &&
                (b.size() == row.name.size() || b[row.name.size()] == '?'))
                return true;
        }
        return false;
    }
    // The name is the text before the first '?'. Unknown names and whole-message commands are
    // never complete here. With more 0 the last field must have been reached; with more 1 it must
    // also be closed by another '?'.
    static bool HasAll(std::string_view buf, int more) {
        const CommandRow* row = FindServerCommand(buf.substr(0, buf.find('?')));
        if (!row || row->lastField == kWholeMessage) return false;
        if (more == 1 && buf.find('?') == std::string_view::npos) return false;
        return static_cast<int>(std::count(buf.begin(), buf.end(), '?')) >= row->lastField + more;
    }
    std::string buf_, tail_;
};

// Random streams are cut into random pieces, and the two framers must agree on the output of every
// single feed, not only on the total.
TEST(FramingAnyCut, GivesWhatSearchingEverythingAgainGives) {
    // Streams of real commands, their pieces, stray "?OK", "OK" and letters, cut anywhere.
    const std::vector<std::string> parts = {"CheckLive?OK",
                                            "SpaceData?100?30?20?OK",
                                            "ShowMessage?繳清?OK",
                                            "CoinCount",
                                            "?OK",
                                            "OK",
                                            "?",
                                            "X",
                                            "SpaceData?1?",
                                            "Che",
                                            "PrintCheckData?1?2?3?OK",
                                            "\r\n",
                                            "?OKX"};
    // The fixed seed makes every run build the same 3000 streams, so a failure repeats exactly.
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int run = 0; run < 3000; ++run) {
        std::string stream;
        // Each stream joins 1 to 12 parts drawn with repetition.
        for (size_t i = 0, n = 1 + pick(12); i < n; ++i) stream += parts[pick(parts.size())];
        MessageFramer framer;
        SearchAgainFramer reference;
        std::vector<std::string> got, want;
        for (size_t at = 0; at < stream.size();) {
            // Pieces are 1 to 20 bytes and never run past the end: with 3 bytes left the piece is
            // 1 to 3 bytes long.
            const size_t len = 1 + pick(std::min<size_t>(stream.size() - at, 20));
            const std::string piece = stream.substr(at, len);
            for (auto& m : framer.feed(piece)) got.push_back(m);
            for (auto& m : reference.feed(piece)) want.push_back(m);
            // Stops at the first disagreement and prints the stream and the piece's offset.
            ASSERT_EQ(got, want) << "stream " << stream << " at " << at;
            at += len;
        }
    }
}

}  // namespace
}  // namespace ps
