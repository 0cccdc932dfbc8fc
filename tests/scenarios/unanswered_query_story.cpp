// The server takes the query and never answers: after the two ticks of Timer4, about ten
// seconds, the station is idle again and ready for the next driver.
#include <gtest/gtest.h>

#include "support/customer_station.h"

namespace ps::test {
namespace {

TEST(UnansweredQueryStory, TheStationReturnsToIdleAfterTwoTicksOfTimer4) {
    // No start-up: its heartbeat runs an idle reset of its own after two quiet ticks, which is
    // another story; here Timer4 alone brings the station back.
    CustomerStation s;

    s.typeTop("1234");
    s.enter();
    s.advance(9000);
    ASSERT_EQ(s.server.messagesStartingWith("PayMoney?"),
              std::vector<std::string>{"PayMoney?1234?1?OK"});
    // Still waiting: the first tick only gave the answer more time.
    EXPECT_EQ(s.caption("Lab_ID"), "1234");
    EXPECT_TRUE(s.st().gPaySession);

    s.advance(1500);
    EXPECT_EQ(s.caption("Lab_ID"), "");
    EXPECT_EQ(s.caption("Lab_InPut"), "");
    EXPECT_FALSE(s.st().gPaySession);
    EXPECT_FALSE(s.st().Lock);
    EXPECT_FALSE(s.ui().Timer4().enabled());
    EXPECT_EQ(s.caption("Lab_Message"), "\r\n請輸入您要繳費的代碼");

    // The next driver is served.
    s.typeTop("5678");
    s.enter();
    s.advance(100);
    EXPECT_EQ(s.server.messagesStartingWith("PayMoney?").back(), "PayMoney?5678?1?OK");
}

}  // namespace
}  // namespace ps::test
