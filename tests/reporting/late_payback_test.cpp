// Money owed back after a payment's report (coins on their way as its acceptors went off) is paid
// back as change of its own, after the payment's own change: the journal holds one payout at a
// time, so a payback never takes the record of change still owed and not yet paid.
#include <gtest/gtest.h>

#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "support/payment_story.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

OpenPayment Journaled(Station& s) {
    OpenPaymentFile journal(s.home());
    const auto line = journal.read();
    EXPECT_TRUE(line.has_value()) << "no payment in the journal";
    const auto open = line ? ParseOpenPaymentLine(*line) : std::nullopt;
    EXPECT_TRUE(open.has_value()) << (line ? *line : "");
    return open.value_or(OpenPayment{});
}

// Fee 60, 100 paid: 40 of change owed. The report closes the payment before its completion has
// worked the change out (a report made in the wait of the money that paid the fee), and 30 more
// came after the acceptors went off. The 30 waits for the 40: first not worked out, then asked
// and being paid; once the 40 is settled, the 30 goes as change of its own.
TEST(LatePayback, WaitsForThePaymentsOwnChange) {
    test::SimStation s;
    s->CreateWorkingFolders();
    test::OpenedPayment p;
    p.code = "A1", p.fee = "60", p.paid = "100";
    test::OpenPayment(*s, p);
    Reporting& r = s->reporting();
    r.PaymentCredited();
    r.SendPayInfoCash();
    ASSERT_TRUE(r.MoneyAfterReportOwedBack("A1", 30, {OutsideAct::Kind::MoneyMessage, 30, "m"}));
    r.ActDone();

    EXPECT_EQ(r.LatePaybackGoing("A1", 30), 0) << "the change is not worked out yet";
    OpenPayment journaled = Journaled(*s);
    EXPECT_EQ(journaled.changeOwed, 40);
    EXPECT_EQ(journaled.changeAsked, -1);
    EXPECT_EQ(journaled.lateOwed, 30);

    r.ChangePlanned(40);
    r.ChangePaying(0, 40);
    EXPECT_EQ(r.LatePaybackGoing("A1", 30), 0) << "the change is being paid";
    EXPECT_EQ(Journaled(*s).changeAsked, 40);

    r.ChangeProgress(40);
    r.ChangePaid(40);
    r.ChangeReported();
    EXPECT_EQ(r.LatePaybackGoing("A1", 30), 1);
    journaled = Journaled(*s);
    EXPECT_EQ(journaled.changeAsked, 30);
    EXPECT_EQ(journaled.lateOwed, 0);
    EXPECT_FALSE(journaled.changeSettled);
}

}  // namespace
}  // namespace ps
