// The simulated car park answers every payment report the station sends: one it left unanswered
// would be sent twice, filed in ReSend and replayed at the next start.
#include "sim/payment_report_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reporting/pay_info_messages.h"
#include "support/cash_site.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps::test {
namespace {

std::string CommandOf(const std::string& message) {
    return message.substr(0, message.find('?'));
}

// Every means of payment in every payment mode, live and stored: the car park has an answer for
// the report's kind.
TEST(PaymentReportAnswers, EveryReportKindTheStationSendsIsAnswered) {
    SimPlatform platform;
    sim::CarParkServer server(platform);
    sim::AnswerPaymentReports(server);
    const PayMeans means[] = {PayMeans::Cash,     PayMeans::Discount, PayMeans::IPass,
                              PayMeans::EasyCard, PayMeans::TWPay,    PayMeans::CreditCard};
    const std::string modes[] = {"", "特殊制", "洗車業務", std::string(texts::kFeeMode),
                                 std::string(texts::kMonthlyMode)};
    for (const PayMeans m : means) {
        for (const std::string& mode : modes) {
            SCOPED_TRACE(std::to_string(static_cast<int>(m)) + " " + mode);
            PaymentSnapshot s;
            s.id = s.payCode = "A123";
            s.mode = mode;
            s.fee = 30;
            s.paidAll = 50;
            s.discountQty = 1;
            const std::string live = LiveReport(m, s);
            EXPECT_TRUE(server.answers(CommandOf(live))) << live;
            s.paidEarlier = 0;
            if (const auto stored = StoredReport(m, s)) {
                EXPECT_TRUE(server.answers(CommandOf(*stored))) << *stored;
            }
        }
    }
}

// A payment the fixed-discount key closes is reported once ("PayInfo3?"), acknowledged, and
// nothing of it is left in ReSend for the next start.
TEST(PaymentReportAnswers, AFixedDiscountKeyPaymentIsReportedOnceAndAcknowledged) {
    CashSite site;
    sim::AnswerPaymentReports(site.server);
    site.startPay("StartPay?Q1?5?停車費?100?0?1?0?0?t");
    site.advance(1000);
    int16_t key = 81, shift = 0;  // the letter Q
    site.st->ui().Form_KeyDown(key, shift);
    site.advance(60000);
    EXPECT_EQ(site.sent("PayInfo3?").size(), 1u);
    EXPECT_TRUE(site.sent("PayInfo2?").empty());
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(site.st.dir.path() / "ReSend", ec)) << "filed";
    EXPECT_EQ(site.errorLog().find("not acknowledged"), std::string::npos) << site.errorLog();
}

}  // namespace
}  // namespace ps::test
