// A driver types the payment code 1234 on the keyboard and presses Enter: the central server
// receives the fee query for this station, and the station waits for the answer.
#include <gtest/gtest.h>

#include "support/customer_station.h"

namespace ps::test {
namespace {

TEST(TypedCodeQueryStory, TheServerReceivesTheFeeQuery) {
    CustomerStation s;
    s->Form_Load();
    s.settings().gMachineID = 1;

    s.typeTop("1234");
    EXPECT_EQ(s.caption("Lab_InPut"), "1234");
    s.enter();
    s.advance(100);

    EXPECT_EQ(s.server.messagesStartingWith("PayMoney?"),
              std::vector<std::string>{"PayMoney?1234?1?OK"});
    EXPECT_EQ(s.caption("Lab_ID"), "1234");
    EXPECT_TRUE(s.ui().Timer4().enabled());
    EXPECT_TRUE(s.loop().uncaught().empty());
}

}  // namespace
}  // namespace ps::test
