// Tickets through the card intake module: drawn in, read on the contactless reader, the fee asked
// with "PayMoneyMifare?", and at the end stamped and handed back, or taken in at a gate once the
// payment is reported paid in full. A ticket the module held before the start goes back unread.
#include <gtest/gtest.h>

#include "support/ticket_site.h"

namespace ps::test {
namespace {

constexpr const char* kIntakeIni = "ewtk3000Com=3\n680bCom=4\n";
// A gate, and the receipt offered: the acknowledgement stamps the ticket before it ends.
constexpr const char* kGateIni = "EnOpenDoor=1\nDoorCom=5\nOpenPrinter=1\nPrintMode=1\n";

struct IntakeStory : TicketSite {
    explicit IntakeStory(const std::string& more = "") : TicketSite(kIntakeIni + more) {
        s.device(5);  // the gate's port, when configured
    }
    // The module armed (one tick with nothing held), then a ticket of this site pushed in.
    std::shared_ptr<sim::TicketCard> ticketIn() {
        s.seconds(2);
        auto t = sim::MakeTicket("1A2B3C4D", "0001");
        intake.insert(t);
        s.seconds(1.5);
        return t;
    }
};

TEST(TicketIntake, ATicketHeldAtStartUpGoesBackUnread) {
    IntakeStory story;
    story.intake.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    ASSERT_TRUE(story.start());
    story.s.seconds(1.5);
    EXPECT_EQ(story.intake.moves(), std::vector<std::string>{"eject"});
    EXPECT_EQ(story.reader.requests(), 0);
    EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
    // Armed now: the next ticket is read.
    story.intake.insert(sim::MakeTicket("22222222", "0001"));
    story.s.seconds(3);
    EXPECT_EQ(story.sent("PayMoneyMifare").size(), 1u);
}

TEST(TicketIntake, AHeldTicketIsAskedForOnceAndUnansweredItGoesBack) {
    IntakeStory story;
    ASSERT_TRUE(story.start());
    auto t = story.ticketIn();
    EXPECT_EQ(story.sent("PayMoneyMifare"), std::vector<std::string>{TicketSite::Query(*t)});
    EXPECT_TRUE(story.st().gD3000Busy);
    EXPECT_EQ(story.s.caption("Lab_ID"), "1A2B3C4D");
    // No answer within 3 s: the fee wait gives up and the module hands the ticket back.
    story.s.seconds(3);
    EXPECT_EQ(story.traces(" -17 MSComm_M1_OnComm EjectCardFront"), 1u);
    EXPECT_EQ(story.intake.ejected().size(), 1u);
    EXPECT_FALSE(story.st().gD3000Busy);
    story.s.seconds(10);
    EXPECT_EQ(story.sent("PayMoneyMifare").size(), 1u);
}

// The server's acknowledgement stamps block 24: its first 20 characters as read, then the last
// 12 of field 3. Without a gate the ticket goes back; at a gate it is taken in only when the
// payment was reported paid in full.
TEST(TicketIntake, TheAcknowledgementStampsTheTicketThenReleasesIt) {
    struct Case {
        const char* what;
        std::string ini;
        bool pay;  // the fee paid with a coin (and so reported) before the acknowledgement
        const char* move;
        bool logOut;
    };
    const Case cases[] = {
        {"no gate", "", true, "eject", false},
        {"gate, paid", kGateIni, true, "capture", true},
        {"gate, nothing reported", kGateIni, false, "eject", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeStory story(c.ini);
        story.s.server.on("PayMoneyMifare",
                          [](const auto&) { return std::vector<std::string>{kStartPay50}; });
        story.s.server.on("PayInfo", [](const auto&) {
            return std::vector<std::string>{"RePayInfoMifare?0?15?ABCDEF0123456789ZZ?OK"};
        });
        ASSERT_TRUE(story.start());
        auto t = story.ticketIn();
        ASSERT_EQ(story.s.caption("Lab_NeedPay2"), "50");
        if (c.pay) {
            ASSERT_EQ(story.coin50->insert(1), 1);
            story.s.seconds(3);
            ASSERT_EQ(story.sent("PayInfo").size(), 1u);
        } else {
            story.s.serverSays("RePayInfoMifare?0?15?ABCDEF0123456789ZZ?OK");
            story.s.seconds(1);
        }
        ASSERT_EQ(story.reader.writes().size(), 1u);
        const std::string stamp =
            "00012026010108300000"
            "0123456789ZZ";
        EXPECT_EQ(story.reader.writes()[0].substr(0, 7 + 32), "24 0 1 " + stamp);
        EXPECT_EQ(t->block24, stamp);
        EXPECT_EQ(story.s.caption("Label83"), "Write Success");
        EXPECT_EQ(story.intake.moves(), std::vector<std::string>{c.move});
        EXPECT_EQ(story.sent("LogOut").size(), c.logOut ? 1u : 0u);
        if (c.logOut) {
            EXPECT_EQ(story.sent("LogOut")[0], "LogOut?T100?OK");
        }
        EXPECT_FALSE(story.st().gD3000Busy);
    }
}

}  // namespace
}  // namespace ps::test

namespace ps::test {
namespace {

// Paid while the car park cannot be reached: the report is stored, the paid ticket taken in at
// the gate, and its "LogOut?" (which the exit waits for) logged and sent once the link is back.
TEST(TicketIntake, ALogOutTheLinkCouldNotTakeIsSentOnceItIsBack) {
    IntakeStory story(kGateIni);
    story.s.server.on("PayMoneyMifare",
                      [](const auto&) { return std::vector<std::string>{kStartPay50}; });
    ASSERT_TRUE(story.start());
    story.ticketIn();
    ASSERT_EQ(story.s.caption("Lab_NeedPay2"), "50");
    story.s.server.refuse();
    story.s.server.dropConnections();
    ASSERT_EQ(story.coin50->insert(1), 1);
    story.s.seconds(4);
    EXPECT_EQ(story.intake.moves(), std::vector<std::string>{"capture"});
    EXPECT_NE(story.errorLog().find("LogOut?T100?OK not sent"), std::string::npos);
    EXPECT_TRUE(story.sent("LogOut").empty());
    story.s.server.listen(3515);
    story.s.seconds(12);
    EXPECT_EQ(story.sent("LogOut"), std::vector<std::string>{"LogOut?T100?OK"});
    story.s.seconds(12);
    EXPECT_EQ(story.sent("LogOut").size(), 1u);
}

TEST(TicketIntake, ATicketDuringTheFrameGoesBackAndTheCountdownStopsThePolling) {
    IntakeStory story;
    story.s.server.on("PayMoneyMifare",
                      [](const auto&) { return std::vector<std::string>{kStartPay50}; });
    ASSERT_TRUE(story.start());
    story.s.seconds(2);
    story.s.screen()["Frame2"].setVisible(true);
    story.intake.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    story.s.seconds(1.2);
    EXPECT_EQ(story.traces(" -14 MSComm_M1_OnComm EjectCardFront"), 1u);
    EXPECT_EQ(story.st().gBillTimeLeft, 2);
    EXPECT_EQ(story.intake.moves(), std::vector<std::string>{"eject"});
}

TEST(TicketIntake, WhileThePaymentCountsDownTheModuleIsNotAsked) {
    IntakeStory story;
    story.s.server.on("PayMoneyMifare",
                      [](const auto&) { return std::vector<std::string>{kStartPay50}; });
    ASSERT_TRUE(story.start());
    story.ticketIn();
    story.s.seconds(1);
    ASSERT_EQ(story.s.caption("Lab_NeedPay2"), "50");
    story.st().gD3000Busy = false;  // as a finished ticket leaves it
    const int queries = story.intake.queries();
    story.s.seconds(3);
    EXPECT_EQ(story.intake.queries(), queries);
}

TEST(TicketIntake, ShutDownClosesTheCardLibraries) {
    TicketSite site("ewtk3000Com=3\n680bCom=4\nC310com=6\n");
    ASSERT_TRUE(site.start());
    site.s.station().Form_Unload();
    // A stop within 0.3 s of the start's own off waits that long for a coin on its way.
    for (int i = 0; i < 10 && !site.s.platform.kiosk().quitRequested(); ++i) site.s.seconds(0.1);
    EXPECT_TRUE(site.s.platform.kiosk().quitRequested());
    EXPECT_EQ(site.intake.closes(), std::vector<int32_t>{sim::CardIntakeSim::kHandle});
    EXPECT_EQ(site.reader.calls().back(), "E680_Close_ComPort");
    EXPECT_EQ(site.discount.calls().back(), "CommClose");
}

}  // namespace
}  // namespace ps::test
