// A kill stops what the killed station set going, never the car park beside it.
#include <gtest/gtest.h>

#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

// The car park set a "StartPay" to go a few seconds later, and the station is killed meanwhile:
// the message still goes, and the station started again in the meantime opens the payment.
TEST(KillStory, AMessageTheCarParkSetGoingBeforeAKillStillComes) {
    CashSite site;
    site.advance(3000);
    site.server.sendLater("StartPay?K7?125?停車費?30?0?1?0?0?2026/01/01 06:00:00", 9000);
    // Idle, the station leaves its folder as it is: it starts again on it.
    const auto home = site.station().home();
    CutOffKilled(site.st);
    RestartOnImage(site.st, home);
    site.advance(20000);
    EXPECT_EQ(site.station().screen()["Lab_ID"].caption(), "K7");
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

}  // namespace
}  // namespace ps::test
