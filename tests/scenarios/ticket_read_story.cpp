// Reading an entrance ticket: a ticket of another car park, a blank one, one whose blocks cannot
// be read and one whose text is not hex digits are all refused with their message and trace and
// handed back; nothing of them reaches the server. The automatic search on the idle reader asks
// once for a ticket held against it, and not while a paid message is shown.
#include <gtest/gtest.h>

#include "support/ticket_site.h"

namespace ps::test {
namespace {

TEST(TicketRead, RefusedTicketsGoBackWithTheirMessageAndNothingIsSent) {
    struct Case {
        const char* what;
        void (*spoil)(sim::TicketCard&);
        const char* message;  // empty: the line is left as it was
        const char* trace;
        bool logged;
    };
    const Case cases[] = {
        {"foreign", [](sim::TicketCard& t) { t.block24.replace(0, 4, "0002"); },
         "非本場地晶片卡\r\n請勿嘗試非法使用", " -26 MSComm_M1_OnComm EjectCardFront", false},
        {"blank", [](sim::TicketCard& t) { t.block24.clear(); }, "請重新投入進場晶片",
         " -27 MSComm_M1_OnComm EjectCardFront", false},
        {"blocks unreadable", [](sim::TicketCard& t) { t.blocksReadable = false; }, "",
         " -111 MSComm_M1_OnComm EjectCardFront", false},
        {"serial not hex", [](sim::TicketCard& t) { t.serial = "1A2B3C?D88040000"; }, "",
         " -111 MSComm_M1_OnComm EjectCardFront", true},
        {"block 25 not hex", [](sim::TicketCard& t) { t.block25[3] = '?'; }, "",
         " -111 MSComm_M1_OnComm EjectCardFront", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TicketSite site("ewtk3000Com=3\n680bCom=4\n");
        ASSERT_TRUE(site.start());
        site.s.seconds(2);
        const std::string before = site.s.caption("Lab_Message");
        auto t = sim::MakeTicket("1A2B3C4D", "0001");
        c.spoil(*t);
        site.intake.insert(t);
        site.s.seconds(1.5);
        EXPECT_EQ(site.traces(c.trace), 1u);
        // The module's second read finds the ticket gone: its own trace, unless it was foreign.
        const bool foreign = std::string(c.what) == "foreign";
        EXPECT_EQ(site.traces(" -28 MSComm_M1_OnComm EjectCardFront"), foreign ? 0u : 1u);
        EXPECT_EQ(site.intake.ejected().size(), 1u);
        EXPECT_EQ(site.s.caption("Lab_Message"), *c.message ? c.message : before);
        EXPECT_TRUE(site.sent("PayMoneyMifare").empty());
        EXPECT_EQ(site.errorLog().find("not hex digits") != std::string::npos, c.logged);
        EXPECT_EQ(site.st().gPayCode, "");
    }
}

TEST(TicketRead, TheForeignMessageIsShownOnceWhileItStands) {
    TicketSite site("ewtk3000Com=3\n680bCom=4\n");
    ASSERT_TRUE(site.start());
    site.s.seconds(2);
    // The second after the module's busy watch has released the first transaction.
    for (int i = 0; i < 2; ++i) {
        site.intake.insert(sim::MakeTicket("1A2B3C4D", "9999"));
        site.s.seconds(5);
    }
    EXPECT_EQ(site.traces(" -26 MSComm_M1_OnComm EjectCardFront"), 2u);
    EXPECT_EQ(site.intake.ejected().size(), 2u);
    EXPECT_EQ(site.s.caption("Lab_Message"), "非本場地晶片卡\r\n請勿嘗試非法使用");
}

TEST(TicketSearch, ATicketHeldToTheIdleReaderIsAskedForOnce) {
    TicketSite site("680bCom=4\nAutoSearchCard=1\n");
    site.s.server.on("PayMoneyMifare",
                     [](const auto&) { return std::vector<std::string>{kStartPay50}; });
    ASSERT_TRUE(site.start());
    auto t = sim::MakeTicket("5E6F7A8B", "0001");
    site.reader.hold(t);
    // The heartbeat sets the search to 5 s: within two of its ticks the ticket answers.
    site.s.seconds(10);

    EXPECT_EQ(site.sent("PayMoneyMifare"), std::vector<std::string>{TicketSite::Query(*t)});
    EXPECT_EQ(site.s.caption("Lab_NeedPay2"), "50");
    EXPECT_FALSE(site.tickets().Timer30().enabled());
    // Still held: not asked again while the payment is open.
    site.s.seconds(8);
    EXPECT_EQ(site.sent("PayMoneyMifare").size(), 1u);
}

TEST(TicketSearch, NothingIsReadWhileAPaidMessageIsShownOrForAForeignTicket) {
    TicketSite site("680bCom=4\nAutoSearchCard=1\n");
    ASSERT_TRUE(site.start());
    site.s.screen()["Lab_Message"].setCaption("您已繳清費用  請於15分鐘內離場");
    site.reader.hold(sim::MakeTicket("5E6F7A8B", "0001"));
    const int before = site.reader.requests();
    site.s.seconds(7);
    EXPECT_EQ(site.reader.requests(), before);
    EXPECT_TRUE(site.sent("PayMoneyMifare").empty());

    // A foreign ticket held to the reader: its message, but neither a query nor an eject.
    site.s.screen()["Lab_Message"].setCaption("");
    site.reader.hold(sim::MakeTicket("5E6F7A8B", "0002"));
    site.s.seconds(4);
    EXPECT_EQ(site.s.caption("Lab_Message"), "非本場地晶片卡\r\n請勿嘗試非法使用");
    EXPECT_TRUE(site.sent("PayMoneyMifare").empty());
    EXPECT_TRUE(site.tickets().gForeignTicket);
}

}  // namespace
}  // namespace ps::test
