// Fields and the station test of one server command.
#include "server/server_command.h"

#include <gtest/gtest.h>

#include "server/server_link.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

TEST(ServerCommand, SplitsAtEveryQuestionMarkKeepingEmptyFields) {
    EXPECT_EQ(SplitFields("CheckLive"), std::vector<std::string>{"CheckLive"});
    EXPECT_EQ(SplitFields("A??B?"), (std::vector<std::string>{"A", "", "B", ""}));
}

TEST(ServerCommand, StationTestComparesNumbers) {
    test::SimStation st;
    auto make = [&](std::string text) {
        return ServerCommand(st->server(), ServerLinkId::Winsock1, st->server().Winsock1(),
                             std::move(text));
    };
    // A leading zero, a leading space, a plus sign and a zero fraction all compare equal to
    // station 1, because the field is compared as a number rather than as text.
    for (const char* same : {"R?1", "R?01", "R? 1", "R?1.0", "R?+1"})
        EXPECT_TRUE(make(same).isForStation(1, 1)) << same;
    // A well-formed number that differs gives false without throwing.
    EXPECT_FALSE(make("R?2").isForStation(1, 1));
    // Text that is not wholly a number throws CommandFailure carrying kErrNotANumber instead of
    // answering false.
    for (const char* bad : {"R?ALL", "R?", "R?1x", "R?0x1"}) {
        try {
            make(bad).isForStation(1, 1);
            ADD_FAILURE() << bad;
        } catch (const CommandFailure& e) {
            EXPECT_EQ(e.number(), kErrNotANumber) << bad;
        }
    }
    EXPECT_THROW(make("R?1").f(2), CommandFailure);
    EXPECT_THROW(make("R?1").replyAlways("IsLive?OK"), CommandFailure);  // link down
}

}  // namespace
}  // namespace ps
