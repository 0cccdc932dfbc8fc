// A ten-character code that begins with "0" belongs to a station of its own: the fee query
// carries the station id after the machine number.
#include <gtest/gtest.h>

#include "support/customer_station.h"

namespace ps::test {
namespace {

TEST(StationCodeQueryStory, TheQueryCarriesTheStationId) {
    CustomerStation s;
    s->Form_Load();
    s.settings().gMachineID = 3;
    s.settings().gStationID = "ZKW001";

    s.typePad("0123456789");
    s.enter();
    s.advance(100);

    EXPECT_EQ(s.server.messagesStartingWith("PayMoney?"),
              std::vector<std::string>{"PayMoney?0123456789?3?ZKW001?OK"});
}

}  // namespace
}  // namespace ps::test
