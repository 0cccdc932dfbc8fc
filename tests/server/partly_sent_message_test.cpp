// A message counts as sent once the system holds it. Where the car park reads nothing and the
// system's buffer fills inside a send, the send waits its 0.5 s and cuts the link: the error log
// says how many bytes were never sent; a message none of which went is kept as not sent, and one
// the system took in part is written down as uncertain and never sent again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cash/cash.h"
#include "core/text_file.h"
#include "platform/text_codec.h"
#include "support/case_name.h"
#include "support/link_fixture.h"

namespace ps::test {
namespace {

constexpr std::string_view kMessage = "AddInsertCoinLog2?P7?50?繳費1?OK";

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
        [](std::string_view bytes) { return bytes.starts_with("AddInsertCoinLog2?P7?"); }, taken);

    const bool sent = st.station->cash().SendOrRecord(std::string(kMessage), "MSComm2_OnComm");
    EXPECT_EQ(sent, c.countsAsSent);
    // The link comes back at the heartbeat's pace; the message is not sent again on it.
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
    EXPECT_TRUE(st.server.messagesStartingWith("AddInsertCoinLog2").empty())
        << "the car park never gets it whole";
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
