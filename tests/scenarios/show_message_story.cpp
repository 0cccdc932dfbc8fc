// A message on the customer line starts the return to idle: showtime seconds later the payment
// is gone from the screen and the welcome text and the idle prompt are back. While a fee query
// of the same transaction is still outstanding, the return waits one interval more.
#include <gtest/gtest.h>

#include "support/customer_station.h"

namespace ps::test {
namespace {

class ShowMessageStory : public ::testing::Test {
  protected:
    ShowMessageStory() {
        s->Form_Load();
        s.settings().gParkName = "測試停車場";
    }
    void expectIdle() {
        EXPECT_EQ(s.caption("Lab_NeedPay2"), "");
        EXPECT_EQ(s.caption("Lab_ID"), "");
        EXPECT_EQ(s.ctl("Lab_ID").tag(), "");
        EXPECT_EQ(s.caption("Lab_Message"), "歡迎光臨測試停車場\r\n請輸入您要繳費的代碼");
        EXPECT_FALSE(s.st().Lock);
        EXPECT_FALSE(s.st().gPaySession);
        EXPECT_FALSE(s.ui().Timer_ReSet().enabled());
    }
    CustomerStation s;
};

TEST_F(ShowMessageStory, AMessageReturnsTheStationToIdleAfterShowtime) {
    // A payment the server opened (a ticket read), and its closing message: the server's
    // message command marks the payment under way, which holds off the heartbeat's own reset.
    s.feeStart("T0001", "30");
    s.st().gIsPaying = true;
    s.ui().ShowMessage("您已繳清費用  請於15分鐘內離場");
    s.advance(9900);
    EXPECT_EQ(s.caption("Lab_NeedPay2"), "30");
    s.advance(200);
    expectIdle();
}

TEST_F(ShowMessageStory, AnOutstandingQueryHoldsTheReturnOneIntervalMore) {
    s.typeTop("1234");
    s.enter();
    s.advance(100);
    s.feeStart("1234", "30");
    s.ui().Timer4().setEnabled(false);  // the server's answer stops the reply timer
    s.st().gIsPaying = true;
    s.ui().ShowMessage("您已繳清費用  請於15分鐘內離場");
    s.advance(10100);
    EXPECT_EQ(s.caption("Lab_NeedPay2"), "30");
    EXPECT_FALSE(s.st().gQuerySent);
    s.advance(10000);
    expectIdle();
}

}  // namespace
}  // namespace ps::test
