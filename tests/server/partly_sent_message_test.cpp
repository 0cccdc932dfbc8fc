// A message counts as sent once the system holds it. Where the car park reads nothing and the
// system's buffer fills inside a send, the send waits its 0.5 s and cuts the link: the error log
// says how many bytes were never sent; a message none of which went is kept as any the link
// refused (a change message in ReSend, sent once the link is back), and one the system took in
// part is written down as uncertain and never sent again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/text_file.h"
#include "platform/text_codec.h"
#include "support/case_name.h"
#include "support/link_fixture.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

// A remote payout's change message: kept in ReSend when the link refuses it, replayed once it is
// back.
constexpr std::string_view kMessage = "AddCoinLogRemote?0?20?0?0?20?R7?Q7?OK";

struct CutCase {
    const char* story;
    // The bytes of the message's wire form the system took before its buffer filled.
    size_t (*taken)(size_t wire);
    bool countsAsSent;
};

class PartlySentMessage : public testing::TestWithParam<CutCase> {};

size_t Lines(const std::vector<std::string>& log, const std::string& part) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

TEST_P(PartlySentMessage, IsWrittenDownAsUncertainAndNeverSentAgain) {
    const CutCase c = GetParam();
    LinkStation st("[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\n");
    st.start();
    ASSERT_TRUE(st.link().ReconnectBeforeSend(st.link().Winsock1(), 1.0));
    st.loop().advance(100);
    const size_t wire = Utf8ToBig5(kMessage).bytes.size();
    const size_t taken = c.taken(wire);
    st.platform.net().holdWrites(
        st.link().Winsock1(),
        [](std::string_view bytes) { return bytes.starts_with("AddCoinLogRemote?"); }, taken);

    const bool sent =
        st.station->reporting().SendChangeMessage(std::string(kMessage), "PayChangeByHoppers", "");
    EXPECT_EQ(sent, c.countsAsSent);
    // The car park reads again; the link comes back at the heartbeat's pace, and the replay
    // sends what was kept.
    st.platform.net().releaseWrites(st.link().Winsock1());
    StartHeartbeat(*st.station);
    st.loop().advance(30000);
    const auto log = st.errorLog();
    SCOPED_TRACE(testing::PrintToString(log));

    EXPECT_EQ(Lines(log, "link to \"127.0.0.1\":3515 cut: the peer took no more for 500 ms, " +
                             std::to_string(wire - taken) + " bytes never sent"),
              1u);
    EXPECT_EQ(Lines(log, "uncertain: partly sent as the link was cut, not sent again: " +
                             std::string(kMessage)),
              c.countsAsSent ? 1u : 0u);
    EXPECT_EQ(Lines(log, "not sent, link down: " + std::string(kMessage)),
              c.countsAsSent ? 0u : 1u);
    EXPECT_EQ(st.server.messagesStartingWith("AddCoinLogRemote").size(), c.countsAsSent ? 0u : 1u)
        << "whole only where none of it went, and then once";
}

INSTANTIATE_TEST_SUITE_P(
    Link, PartlySentMessage,
    testing::Values(CutCase{"none of it taken", [](size_t) -> size_t { return 0; }, false},
                    CutCase{"its first byte taken", [](size_t) -> size_t { return 1; }, true},
                    CutCase{"half taken", [](size_t wire) { return wire / 2; }, true},
                    CutCase{"all but its last byte taken", [](size_t wire) { return wire - 1; },
                            true}),
    StoryName{});

}  // namespace
}  // namespace ps::test
