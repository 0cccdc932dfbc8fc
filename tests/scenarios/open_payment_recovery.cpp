// Story: the station was stopped (power cut, kill) with a payment open, and starts again on the
// same folder. Before anything else touches money it settles what PayOpen holds: a payment paid
// in full whose report never went out is replayed from ReSend, change owed and not reported goes
// to the car park once with what was paid, an unfinished payment is written down, and no change
// is paid: the driver may be gone.
#include <gtest/gtest.h>

#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

constexpr const char* kWaiting = "20260101120000000_P7.txt";

ps::OpenPayment Left(int fee, int paid, ps::OpenPayment::Report report) {
    ps::OpenPayment p;
    p.snap.payCode = p.snap.id = "P7";
    p.snap.mode = "停車費";
    p.snap.fee = fee;
    p.snap.paidAll = paid;
    p.snap.owes = paid < fee;
    p.report = report;
    p.changeOwed = std::max(0, paid - fee);
    return p;
}

struct RecoveryCase {
    const char* story;
    ps::OpenPayment left;
    bool waitingCopyOnDisk;
    std::vector<std::string> replayed;    // stored reports the car park gets from ReSend
    std::vector<std::string> changeSent;  // "AddCoinLog?" messages
    std::vector<std::string> errorLines;  // parts of the error log
    std::string payLogLine;               // part of the payment log, empty: none expected
};

ps::OpenPayment With(ps::OpenPayment p, void (*change)(ps::OpenPayment&)) {
    change(p);
    return p;
}

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, SettlesWhatTheStoppedStationLeftOpen) {
    const RecoveryCase& c = GetParam();
    CashSiteOptions o;
    o.beforeStart = [&c](const std::filesystem::path& home) {
        WriteBig5(home / "PayOpen", OpenPaymentLine(c.left));
        if (c.waitingCopyOnDisk) {
            std::filesystem::create_directories(home / "ReSendWait");
            WriteBig5(home / "ReSendWait" / kWaiting, "PayInfo2?P7?50?0?0?0?0?OK");
        }
    };
    CashSite site(o);
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    StartHeartbeat(site.station());
    site.advance(30000);

    EXPECT_EQ(site.sent("PayInfo2"), c.replayed);
    EXPECT_TRUE(site.sent("PayInfo?").empty()) << "a restarted station sends no live report";
    EXPECT_EQ(site.sent("AddCoinLog"), c.changeSent);
    EXPECT_TRUE(site.station().reporting().StoredReports().empty());
    const std::string errors = site.errorLog();
    EXPECT_NE(errors.find("payment left open by a stopped station: " + OpenPaymentLine(c.left)),
              std::string::npos)
        << errors;
    for (const auto& part : c.errorLines) EXPECT_NE(errors.find(part), std::string::npos) << part;
    if (!c.payLogLine.empty()) {
        EXPECT_NE(site.payLog().find(c.payLogLine), std::string::npos) << site.payLog();
    }
    // No change is paid after a restart.
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    OpenPayment, Recovery,
    ::testing::Values(RecoveryCase{"stopped right after the coin: report and change both left",
                                   Left(30, 50, ps::OpenPayment::Report::None),
                                   false,
                                   {"PayInfo2?P7?50?0?0?0?0?OK"},
                                   {"AddCoinLog?0?P7?0?繳費1?OK"},
                                   {"change not paid: P7 asked 20 paid 0 short 20"},
                                   ""},
                      RecoveryCase{"stopped after the report: only the change is left",
                                   Left(30, 50, ps::OpenPayment::Report::Filed),
                                   false,
                                   {},
                                   {"AddCoinLog?0?P7?0?繳費1?OK"},
                                   {"change not paid: P7 asked 20 paid 0 short 20"},
                                   ""},
                      RecoveryCase{"stopped after the hoppers paid, before their report",
                                   With(Left(30, 55, ps::OpenPayment::Report::Filed),
                                        [](ps::OpenPayment& p) {
                                            p.changeAsked = 25;
                                            p.changePaid = 20;
                                            p.shortRecorded = true;
                                        }),
                                   false,
                                   {},
                                   {"AddCoinLog?20?P7?0?繳費1?OK"},
                                   {},
                                   ""},
                      RecoveryCase{
                          "stopped while the report's waiting copy was written: it is the one",
                          With(Left(30, 50, ps::OpenPayment::Report::Claiming),
                               [](ps::OpenPayment& p) { p.waitingName = kWaiting; }),
                          true,
                          {"PayInfo2?P7?50?0?0?0?0?OK"},
                          {"AddCoinLog?0?P7?0?繳費1?OK"},
                          {},
                          ""},
                      RecoveryCase{"stopped before the waiting copy was written: filed now",
                                   With(Left(30, 30, ps::OpenPayment::Report::Claiming),
                                        [](ps::OpenPayment& p) { p.waitingName = kWaiting; }),
                                   false,
                                   {"PayInfo2?P7?30?0?0?0?0?OK"},
                                   {},
                                   {},
                                   ""},
                      // An earlier start settled it but could not file its report (ReSend
                      // would not take it): the journal kept the stored form, and the station
                      // stopped again before the car park had it.
                      RecoveryCase{"settled by the last start, its report only in the journal",
                                   With(Left(30, 30, ps::OpenPayment::Report::Waiting),
                                        [](ps::OpenPayment& p) {
                                            p.waitingName = kWaiting;
                                            p.recovered = true;
                                        }),
                                   false,
                                   {"PayInfo2?P7?30?0?0?0?0?OK"},
                                   {},
                                   {},
                                   ""},
                      RecoveryCase{"settled by the last start, its report filed before the stop",
                                   With(Left(30, 50, ps::OpenPayment::Report::Waiting),
                                        [](ps::OpenPayment& p) {
                                            p.waitingName = kWaiting;
                                            p.recovered = true;
                                            p.changeSettled = true;
                                        }),
                                   true,
                                   {"PayInfo2?P7?50?0?0?0?0?OK"},
                                   {},
                                   {},
                                   ""}),
    [](const auto& info) { return CaseName(info.param.story); });
// A payment not paid in full and never reported is taken back, not written down: see
// payment_taken_back_story.cpp.

TEST(OpenPaymentRecovery, AnUnreadableFileIsSetAsideAndLogged) {
    CashSiteOptions o;
    o.beforeStart = [](const std::filesystem::path& home) {
        WriteBig5(home / "PayOpen", "PayOpen?half");
    };
    CashSite site(o);
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen.bad"), "PayOpen?half\r\n");
    EXPECT_NE(site.errorLog().find("PayOpen unreadable, moved to PayOpen.bad: PayOpen?half"),
              std::string::npos);
}

// A coin reported with no payment open since the start (a coin in the acceptor's path as the
// start switched it off, a faulty unit): written down with its worth, billed to nobody, sent
// nowhere. The payment log keeps only coins credited to a payment. (A coin after a payment came
// and went, before another switched the acceptor on, is that payment's late coin:
// late_coin_roads_test.cpp.)
TEST(IdleCoin, IsWrittenDownAndBilledToNobody) {
    CashSite site;
    site.server.clearMessages();
    const size_t payLog0 = site.payLog().size();

    site.line(1).send("CA1\r");
    site.advance(2000);
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
    EXPECT_EQ(site.payLog().substr(payLog0).find("無交易"), std::string::npos) << site.payLog();
    EXPECT_NE(site.errorLog().find("coin with no payment open, not credited: 10元 MSComm1"),
              std::string::npos);
    EXPECT_FALSE(site.station().reporting().PaymentOpen());
}

// The progress of a payout the open payment never asked for (an earlier payment's payback still
// going on the changer) is not its change: a restart would report it paid and the rest short.
TEST(OpenPaymentStory, APayoutItNeverAskedForIsNoneOfItsChange) {
    CashSite site;
    site.startPay("StartPay?Q2?30?停車費?30?0?1?0?0?t");
    site.coin10->insert(1);
    site.advance(1500);
    site.station().reporting().ChangeProgress(10);
    const auto line = OpenPaymentFile(site.st.dir.path()).read();
    ASSERT_TRUE(line);
    const auto open = ParseOpenPaymentLine(*line);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->changeAsked, -1);
    EXPECT_EQ(open->changePaid, -1);
}

TEST(OpenPaymentStory, LivesFromItsFeeUntilReportAndChangeAreSettled) {
    CashSite site;
    const auto file = site.st.dir.path() / "PayOpen";
    site.startPay("StartPay?Q2?30?停車費?30?0?1?0?0?t");
    // On disk from its fee, before any money: a stop now finds it.
    const auto opened = OpenPaymentFile(site.st.dir.path()).read();
    ASSERT_TRUE(opened);
    EXPECT_EQ(ParseOpenPaymentLine(*opened)->snap.paidAll, 0);
    site.coin10->insert(1);
    site.advance(1500);
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto line = OpenPaymentFile(site.st.dir.path()).read();
    ASSERT_TRUE(line);
    const auto open = ParseOpenPaymentLine(*line);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->snap.paidAll, 10);
    EXPECT_EQ(open->report, ps::OpenPayment::Report::None);
    site.coin50->insert(1);
    site.settle();
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?30?Q2?0?繳費1?OK"});
    EXPECT_EQ(ReadBig5(file), "") << "a payment left open";
}

}  // namespace
}  // namespace ps::test

namespace ps::test {
namespace {

// The changer reports a deposit after its payment was reported and settled (it was still taking
// coins when told to stop): the coin is credited as the changer's deposits are and the changer
// pays it back; the payment is not reported again, nothing is written down as change not paid,
// and no open payment is left for a restart to report a second time.
TEST(OpenPaymentStory, ADepositAfterThePaymentIsSettledIsPaidBack) {
    ChangerSite site;
    site.changer->setTube(1, 20);
    site.startPay("StartPay?Q3?30?停車費?10?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(1));
    site.settle();
    site.advance(3000);
    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    ASSERT_FALSE(site.station().reporting().PaymentOpen());

    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    site.advance(8000);
    EXPECT_EQ(site.errorLog().find("change not paid"), std::string::npos) << site.errorLog();
    EXPECT_FALSE(site.station().reporting().PaymentOpen());
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?10?0?0?10?Q3?繳費1?OK"});
    EXPECT_EQ(site.changer->amountPaid(), 10);
}

// The countdown ran out with 175 of 179 paid and the payment was reported as owing: a 10-dollar
// coin the changer reports after that is paid back. The station is killed once the changer has
// paid it and before its report went: the restart reports the 10 paid back under the payment,
// pays nothing again and leaves no payment open.
TEST(OpenPaymentStory, APaybackAfterAReportOwingIsReportedByTheRestartWhenKilledBeforeItsReport) {
    ChangerSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?K9?30?停車費?179?0?1?0?0?t");
    site.advance(1500);
    for (int type : {2, 2, 2, 1, 1, 0}) {
        ASSERT_TRUE(site.changer->insert(type));
        site.advance(700);
    }
    site.advance(32000);
    ASSERT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?K9?175?1?0?1?0?OK"});
    // 00 10 80 03 51 05 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    // Killed once the payback's command is on the line, before its report: the disk as it is
    // then is what the restart finds.
    site.changerLine().clearWrites();
    TempDir disk;
    const auto image = disk.path() / "image";
    bool taken = false;
    std::function<void()> probe = [&] {
        if (!site.payouts().empty()) {
            taken = site.sent("AddCoinLog7000").empty();
            CopyDiskImage(site.station().home(), image);
            return;
        }
        site.st.loop().scheduleIn(5, probe);
    };
    site.st.loop().scheduleIn(5, probe);
    site.advance(10000);
    ASSERT_TRUE(taken) << "the payback was reported before the kill";
    ASSERT_EQ(site.payouts(), std::vector<std::string>{"0E1111"});
    CutOffKilled(site.st);
    RestartOnImage(site.st, image);
    site.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(site.sent("AddCoinLog?"), std::vector<std::string>{"AddCoinLog?10?K9?0?繳費1?OK"})
        << errors;
    EXPECT_EQ(errors.find("change not paid"), std::string::npos) << errors;
    EXPECT_EQ(site.changer->amountPaid(), 10) << "paid again after the restart";
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

// The station is killed after a 50-dollar coin closed a payment of 10 and before the changer paid
// its 40. At the restart, before any fee, the driver drops one more coin: it is that payment's
// late money, sent and written down under its code (as owed back, not paid on a guess), never
// money of no payment, and the payment's own change is still written down.
TEST(OpenPaymentStory, AChangerCoinAfterARestartBeforeAnyFeeIsTheStoppedPaymentsLateMoney) {
    ChangerSite site;
    site.changer->setTube(0, 20);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?Q3?30?停車費?10?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 300 && !site.cash().Timer21().enabled(); ++i) site.advance(20);
    ASSERT_TRUE(site.cash().Timer21().enabled());

    TempDir disk;
    const auto image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    RestartOnImage(site.st, image);
    site.advance(3000);
    site.server.clearMessages();
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    site.advance(20000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?Q3?10?錢管?繳費1?OK"})
        << errors;
    EXPECT_NE(errors.find("coin after acceptance off, not credited: Q3 10元"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("change not paid: Q3 asked 10 paid 0 short 10"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("change not paid: Q3 asked 40 paid 0 short 40"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("no payment open"), std::string::npos) << errors;
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

// The station is killed after the changer took a coin past the close and before it paid it
// back (the payment settled and gone, or its own change still to be paid): the restart pays
// nothing, and writes the coin down as change not paid, once; the first change is not lost,
// even where it is of the coin's amount.
struct KilledBeforePayback {
    const char* what;
    bool afterSettled;  // the payment was settled and gone when the coin came
    int fee = 10;
    size_t tenLines = 1;  // "asked 10 paid 0 short 10" lines: the coin's, and change of 10
};

class LateCoinKill : public ::testing::TestWithParam<KilledBeforePayback> {};

TEST_P(LateCoinKill, IsWrittenDownOnceByTheRestart) {
    ChangerSite site;
    site.changer->setTube(0, 20);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?Q3?30?停車費?" + std::to_string(GetParam().fee) + "?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    if (GetParam().afterSettled) {
        site.settle();
        site.advance(10000);
        ASSERT_EQ(site.changer->amountPaid(), 40);
        ASSERT_FALSE(site.station().reporting().PaymentOpen());
    } else {
        // Inside the second before the changer pays the payment's own change.
        for (int i = 0; i < 300 && !site.cash().Timer21().enabled(); ++i) site.advance(20);
        ASSERT_TRUE(site.cash().Timer21().enabled());
    }
    const int paidBefore = site.changer->amountPaid();
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    const std::string pay = site.label("Lab_Pay").caption();
    for (int i = 0; i < 20 && site.label("Lab_Pay").caption() == pay; ++i) site.advance(10);
    ASSERT_NE(site.label("Lab_Pay").caption(), pay) << "the late coin was not credited";

    TempDir disk;
    const auto image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    RestartOnImage(site.st, image);
    site.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    size_t lines = 0;
    for (size_t at = errors.find("change not paid: Q3 asked 10 paid 0 short 10");
         at != std::string::npos; at = errors.find("change not paid: Q3 asked 10", at + 1))
        ++lines;
    EXPECT_EQ(lines, GetParam().tenLines) << errors;
    EXPECT_EQ(site.changer->amountPaid(), paidBefore) << "paid after the restart";
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

INSTANTIATE_TEST_SUITE_P(Story, LateCoinKill,
                         ::testing::Values(KilledBeforePayback{"settled", true},
                                           KilledBeforePayback{"change_to_come", false},
                                           KilledBeforePayback{"change_of_its_amount_to_come",
                                                               false, 40, 2}),
                         [](const auto& info) { return std::string(info.param.what); });

// The station is killed after a coin paid the payment past its fee, before its completion. It
// starts again with the changer still taking coins, and the next driver drops one while the start
// waits for the link, before the change owed is written down: the coin belongs to no payment and
// is paid back; the change is written down once, and the payment leaves the journal.
TEST(OpenPaymentRecovery, ACoinWhileTheStartSettlesAClosedPaymentIsPaidBack) {
    ChangerSite site;
    site.changer->setTube(0, 20);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?Q4?30?停車費?30?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 100 && site.label("Lab_NeedPay").caption() != "0"; ++i) site.advance(10);
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "0");
    ASSERT_EQ(site.changer->amountPaid(), 0);

    TempDir disk;
    const auto image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    site.station().server().Winsock1().close();
    site.st.platform.serial().cutOpenPorts();
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube, inside the start's wait for the link.
    site.st.loop().scheduleIn(
        300, [&] { site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7)); });
    RestartOnImage(site.st, image);
    site.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_NE(errors.find("change not paid: Q4 asked 20 paid 0 short 20"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("coin after acceptance off, not credited: Q4 10元"), std::string::npos)
        << errors;
    EXPECT_EQ(site.changer->amountPaid(), 10) << errors;
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << errors;
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

// A 50-dollar coin pays a fee of 30 and the 10-dollar hopper is ordered to pay the 20: a coin the
// acceptor had on its way as the "off" went out is reported while the hopper pays, and the
// station is killed before the hopper confirms. The restart cannot know whether the 20 went out:
// it writes the payout down as uncertain, never as not paid, and never pays it again; the late
// coin is written down as owed back once.
TEST(OpenPaymentStory, ALateCoinWhileTheHoppersPayLeavesTheKilledPayoutUncertain) {
    CashSite site;
    site.startPay("StartPay?Q5?30?停車費?30?0?1?0?0?t");
    site.advance(1500);
    site.coin50->insert(1);
    TempDir disk;
    const auto image = disk.path() / "image";
    bool ordered = false, late = false, taken = false;
    site.hopper10->onOrder([&](int) {
        if (std::exchange(ordered, true)) return;
        late = site.coin10->tookOnItsWay(30);
        // The coin's report is read and its gap over; the hopper still pays (150 ms a coin).
        site.st.loop().scheduleIn(200, [&] {
            taken = site.hopper10->coinsPaid() == 2 && site.sent("AddCoinLog").empty();
            CopyDiskImage(site.station().home(), image);
        });
    });
    for (int i = 0; i < 1000 && !taken; ++i) site.advance(10);
    ASSERT_TRUE(late && taken) << "the coin or the kill came at another moment";
    CutOffKilled(site.st);
    RestartOnImage(site.st, image);
    site.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(errors.find("change not paid: Q5 asked 20"), std::string::npos) << errors;
    EXPECT_NE(errors.find("uncertain: change payout for payment Q5 (pay code Q5), amount 20"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("coin after acceptance off, not credited: Q5 10元"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("change not paid: Q5 asked 10 paid 0 short 10"), std::string::npos)
        << errors;
    EXPECT_EQ(site.hopper10->amountPaid(), 20) << "paid again after the restart";
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << errors;
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

}  // namespace
}  // namespace ps::test

namespace ps::test {
namespace {

// A card or Taiwan Pay amount credited and never reported: the restart files the report of that
// means, with what the card was charged, not a cash report.
TEST(OpenPaymentRecovery, ACardPaymentIsFiledAsItsOwnReport) {
    struct Row {
        ps::PayMeans means;
        void (*fill)(ps::PaymentSnapshot&);
    };
    const Row rows[] = {
        {ps::PayMeans::IPass, [](ps::PaymentSnapshot& s) { s.touchCardMoney = 80; }},
        {ps::PayMeans::EasyCard,
         [](ps::PaymentSnapshot& s) {
             s.touchCardMoney = 80;
             s.emDeviceId = "EM01";
         }},
        {ps::PayMeans::TWPay, [](ps::PaymentSnapshot& s) { s.twPayMoney = 80; }},
        {ps::PayMeans::CreditCard,
         [](ps::PaymentSnapshot& s) {
             s.ccMoney = 80;
             s.ccRef = "R7";
         }},
    };
    for (const Row& row : rows) {
        ps::OpenPayment left = Left(80, 80, ps::OpenPayment::Report::None);
        left.means = row.means;
        row.fill(left.snap);
        const auto expected = StoredReport(row.means, left.snap);
        ASSERT_TRUE(expected);
        CashSiteOptions o;
        o.beforeStart = [&left](const std::filesystem::path& home) {
            WriteBig5(home / "PayOpen", OpenPaymentLine(left));
        };
        CashSite site(o);
        site.server.on(Fields(*expected)[0],
                       [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
        StartHeartbeat(site.station());
        site.advance(30000);
        EXPECT_EQ(site.server.messagesStartingWith(Fields(*expected)[0] + "?"),
                  std::vector<std::string>{*expected})
            << static_cast<int>(row.means);
        EXPECT_TRUE(site.station().reporting().StoredReports().empty());
    }
}

}  // namespace
}  // namespace ps::test
