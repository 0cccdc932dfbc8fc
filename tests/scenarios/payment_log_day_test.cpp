// Story: a day of payments as the payment logs keep it, across midnight.
#include <gtest/gtest.h>

#include "scenarios/scenario.h"
#include "station/payment_logs.h"

namespace ps::test {
namespace {

TEST(PaymentLogStory, ADaysCoinsNotesAndCardRequestsEachInTheirFile) {
    Scenario s;
    ASSERT_TRUE(s.start());
    s.platform.loop().setNow(DateTime{2021, 12, 4, 7, 59, 0, 0});
    PaymentLogs& logs = s.station().logs();

    // Morning: an ordinary payment with a 50 and a 10 coin and a 100 note.
    s.seconds(60);
    logs.WrToLog("A123\t50元");
    s.seconds(1);
    logs.WrToLog("A123\t10元");
    s.seconds(3);
    logs.WrToPaperLog("A123\t100元");
    // Noon: a monthly-rent member pays with a 500 note and coins.
    s.platform.loop().setNow(DateTime{2021, 12, 4, 12, 30, 0, 0});
    logs.WrToPaperLog_Member("M0007\t500元");
    logs.WrToLog_Member("M0007\t10元");
    // Evening: a credit-card payment, request and reply.
    s.platform.loop().setNow(DateTime{2021, 12, 4, 23, 59, 58, 0});
    logs.WrToCCCLog("要求交易", "C555", "150");
    s.seconds(3);  // the reply comes after midnight
    logs.WrToCCCLog("交易回應", "C555", "0000APPROVED01");

    EXPECT_EQ(ReadBig5(s.file("PayLog/2021_12_4.Log")),
              "2021/12/4 08:00:00  A123\t50元\r\n"
              "2021/12/4 08:00:01  A123\t10元\r\n");
    EXPECT_EQ(ReadBig5(s.file("PayLog/Paper_2021_12_4.Log")),
              "2021/12/4 08:00:04  A123\t100元\r\n");
    EXPECT_EQ(ReadBig5(s.file("PayLog/Mem_Paper_2021_12_4.Log")),
              "2021/12/4 12:30:00  M0007\t500元\r\n");
    EXPECT_EQ(ReadBig5(s.file("PayLog/Mem_Coin_2021_12_4.Log")),
              "2021/12/4 12:30:00  M0007\t10元\r\n");
    EXPECT_EQ(ReadBig5(s.file("PayLog/CCC_2021_12_4.Log")),
              "2021/12/4 23:59:58  要求交易   C555   150\r\n");
    EXPECT_EQ(ReadBig5(s.file("PayLog/CCC_2021_12_5.Log")),
              "2021/12/5 00:00:01  交易回應   C555   0000APPROVED01\r\n");
}

}  // namespace
}  // namespace ps::test
