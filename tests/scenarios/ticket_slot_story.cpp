// The M1 ticket slot on the modem lines of its port, with the normal slot switch and with the
// SG-206 light barrier: a ticket pushed in is read and its fee asked once; a bounce, a busy
// station, a failed read and a dead link push it back with their trace; the RTS pulse lasts
// 1.5 s and DTR goes off 4 s after an eject only once the slot is empty.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/server_link.h"
#include "sim/m1_slot_sim.h"
#include "support/ticket_site.h"

namespace ps::test {
namespace {

constexpr int kSlotPort = 8;

struct SlotStory : TicketSite {
    explicit SlotStory(bool barrier, const std::string& more = "",
                       const std::string& siteId = "0001")
        : TicketSite("680bCom=4\nMF_Coin_M1=8\nIs206Sensor=" + std::string(barrier ? "1" : "0") +
                         "\n" + more,
                     true, siteId),
          barrier(barrier),
          slot(s.device(kSlotPort), reader, barrier) {}
    const char* pick(const char* normal, const char* light) const {
        return barrier ? light : normal;
    }
    // Just after a tick of the idle-slot watch (started with the start-up's pulse): nearly five
    // quiet seconds follow, in which the watch neither pulses nor reads a ticket left in.
    void toQuietWindow() {
        const int64_t started = s.device(kSlotPort).rtsHistory().front().first;
        const int64_t now = s.platform.loop().monotonicMs();
        const int64_t next = started + ((now - started) / 5000 + 1) * 5000;
        s.advanceMs(next - now + 50);
    }
    // The RTS pulses given from the mark on: start and end times.
    std::vector<std::pair<int64_t, bool>> rtsSince(size_t mark) {
        const auto& h = s.device(kSlotPort).rtsHistory();
        return {h.begin() + static_cast<std::ptrdiff_t>(mark), h.end()};
    }
    bool barrier;
    sim::M1SlotSim slot;
};

class TicketSlot : public testing::TestWithParam<bool> {};

TEST_P(TicketSlot, AnInsertedTicketIsReadAndAskedForOnce) {
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.s.seconds(3);
    auto t = sim::MakeTicket("1A2B3C4D", "0001");
    story.slot.insert(t);
    story.s.seconds(1);
    EXPECT_EQ(story.sent("PayMoneyMifare"), std::vector<std::string>{TicketSite::Query(*t)});
    EXPECT_TRUE(story.st().gM1Busy);
    EXPECT_TRUE(story.s.device(kSlotPort).dtr());
    EXPECT_EQ(story.s.caption("Lab_ID"), "1A2B3C4D");
    EXPECT_NE(story.s.caption("Label78").find("  開始進場卡程序"), std::string::npos);
    // No answer: the fee wait gives up with -17; the slot moves nothing while busy.
    story.s.seconds(3);
    EXPECT_EQ(story.traces(" -17 MSComm_M1_OnComm EjectCardFront"), 1u);
    EXPECT_EQ(story.sent("PayMoneyMifare").size(), 1u);
}

TEST_P(TicketSlot, ABounceIsLookedAtAgainAndTheTicketPushedOut) {
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.toQuietWindow();
    // Refused while a code is typed: the pulse moves it out (an accepted card-out event that
    // clears the code); pushed in again 0.1 s later, the event only starts Timer25.
    story.s.screen()["Lab_InPut"].setCaption("1234");
    const int64_t at = story.s.platform.loop().monotonicMs();
    story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    story.s.platform.loop().schedule(at + sim::M1SlotSim::kMoveMs + 100, [&] {
        ASSERT_FALSE(story.slot.holding());
        story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    });
    story.s.seconds(1.3);
    EXPECT_TRUE(story.slot.holding());
    story.s.seconds(story.barrier ? 1.5 : 0.5);
    EXPECT_EQ(story.traces(story.pick(" -201 MSComm_M1_OnComm EjectCardFront",
                                      " -18 MSComm_M1_OnComm EjectCardFront")),
              1u);
    story.s.seconds(0.5);
    EXPECT_FALSE(story.slot.holding());
    EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
}

TEST_P(TicketSlot, ATicketWhileACodeIsTypedIsPushedOutAtOnce) {
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.s.seconds(3);
    story.s.screen()["Lab_InPut"].setCaption("1234");
    story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    story.s.seconds(0.1);
    EXPECT_EQ(story.traces(story.pick(" -1 MSComm_M1_OnComm", " -3 MSComm_M1_OnComm")), 1u);
    EXPECT_FALSE(story.st().gM1Busy);
    story.s.seconds(1);
    EXPECT_FALSE(story.slot.holding());
    EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
}

TEST_P(TicketSlot, AFailedReadPushesTheTicketOutWithTheSlotPattern) {
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.s.seconds(3);
    auto t = sim::MakeTicket("1A2B3C4D", "0001");
    t->blocksReadable = false;
    const size_t mark = story.s.device(kSlotPort).rtsHistory().size();
    story.slot.insert(t);
    story.s.seconds(9);
    story.s.seconds(2);  // the last pulse ends
    EXPECT_EQ(story.traces(story.pick(" -301 MSComm_M1_OnComm", " -303 MSComm_M1_OnComm")), 1u);
    EXPECT_EQ(story.traces(story.pick(" -2 讀取晶片失敗", " -5 讀取晶片失敗")), 1u);
    EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
    EXPECT_FALSE(story.slot.holding());
    EXPECT_FALSE(story.s.device(kSlotPort).dtr());
    // Pulsed out (with the light barrier's slow passes the idle watch of the housekeeping may
    // push it first), and RTS down again.
    const auto pulses = story.rtsSince(mark);
    ASSERT_GE(pulses.size(), 2u);
    EXPECT_TRUE(pulses.front().second);
    EXPECT_FALSE(pulses.back().second);
}

// A blank ticket is asked for again and pushed out, its slot free at once, whatever the site id;
// with no site id a written ticket is another car park's.
TEST_P(TicketSlot, ABlankTicketIsAskedForAgainWhateverTheSiteId) {
    struct Case {
        const char* site;
        const char* id;
    };
    for (const Case& c : {Case{"the site's id", "0001"}, Case{"no site id", ""}}) {
        SCOPED_TRACE(c.site);
        SlotStory story(GetParam(), "", c.id);
        ASSERT_TRUE(story.start());
        story.s.seconds(3);
        auto t = sim::MakeTicket("1A2B3C4D", "0001");
        t->block24.clear();
        // The light barrier's read passes run on, and a return to idle may follow the message.
        std::vector<std::string> said;
        story.s.screen().onChange("Lab_Message", Prop::Caption,
                                  [&] { said.push_back(story.s.caption("Lab_Message")); });
        story.slot.insert(t);
        story.s.seconds(1);
        EXPECT_NE(std::find(said.begin(), said.end(), "請重新投入進場晶片"), said.end());
        EXPECT_GE(story.traces(" -27 MSComm_M1_OnComm EjectCardFront"), 1u);
        EXPECT_EQ(story.traces(" -111 MSComm_M1_OnComm"), 0u);
        story.s.seconds(10);
        EXPECT_FALSE(story.slot.holding());
        EXPECT_FALSE(story.st().gM1Busy);
        EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
    }
    SlotStory story(GetParam(), "", "");
    ASSERT_TRUE(story.start());
    story.s.seconds(3);
    story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    story.s.seconds(1);
    EXPECT_GE(story.traces(" -26 MSComm_M1_OnComm EjectCardFront"), 1u);
    EXPECT_EQ(story.traces(" -27 MSComm_M1_OnComm EjectCardFront"), 0u);
}

TEST_P(TicketSlot, ADeadLinkShowsItsMessageAndPushesTheTicketOut) {
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.s.seconds(3);
    story.s.server.refuse();
    story.s.server.dropConnections();
    story.s.seconds(0.05);
    story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    story.s.seconds(3);
    EXPECT_EQ(story.traces(story.pick(" -302 MSComm_M1_OnComm", " -304 MSComm_M1_OnComm")), 1u);
    EXPECT_EQ(story.traces(" - 主機連線有錯誤"), 1u);
    EXPECT_EQ(story.s.caption("Lab_Message"), "主機連線有錯誤\r\n請您稍待一會兒再試一次");
    EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
    EXPECT_GE(story.slot.moves(), 1);
}

TEST_P(TicketSlot, APayCodeEmptiedDuringTheReconnectWaitIsNeverAskedFor) {
    // The link is down when the ticket comes, so the read waits for the reconnect; inside that
    // wait a failed operator query on the touch screen empties the pay code (and only the pay
    // code: the read's Lab_InPut stands). With the switch the ticket is read once more and asked
    // for under its own id; with the light barrier the standing input lets the query through
    // with an empty id, which must stop at the station with a log line.
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.s.seconds(3);
    story.s.server.dropConnections();
    story.s.seconds(0.05);
    TcpSocket& link = story.s.station().server().Winsock1();
    ASSERT_NE(link.state(), kSockConnected);
    bool emptied = false;
    std::function<void()> watch = [&] {
        if (!emptied && !story.st().gPayCode.empty() && link.state() != kSockClosed) {
            story.st().gPayCode.clear();
            emptied = true;
        }
        if (!emptied) story.s.platform.loop().scheduleIn(10, watch);
    };
    story.s.platform.loop().scheduleIn(10, watch);
    auto t = sim::MakeTicket("1A2B3C4D", "0001");
    story.slot.insert(t);
    story.s.seconds(3);
    ASSERT_TRUE(emptied);
    ASSERT_EQ(link.state(), kSockConnected);
    for (const auto& m : story.s.server.messages())
        EXPECT_NE(m.rfind("PayMoneyMifare??", 0), 0u) << m;
    if (story.barrier) {
        EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
        EXPECT_EQ(story.traces(" -1 PayMoneyMifare no ticket id"), 1u);
        EXPECT_NE(story.errorLog().find("no ticket id: the fee query is not sent"),
                  std::string::npos);
    } else {
        EXPECT_EQ(story.sent("PayMoneyMifare"), std::vector<std::string>{TicketSite::Query(*t)});
        EXPECT_EQ(story.errorLog().find("no ticket id"), std::string::npos);
    }
    // Either way the fee wait gives up and the ticket goes back out.
    story.s.seconds(4);
    EXPECT_EQ(story.traces(" -17 MSComm_M1_OnComm EjectCardFront"), 1u);
    story.s.seconds(2);  // the eject pulse ends
    EXPECT_FALSE(story.slot.holding());
}

TEST_P(TicketSlot, EjectAndCaptureShareOnePatternAndDtrWaitsForAnEmptySlot) {
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.s.seconds(3);
    SimSerialDevice& line = story.s.device(kSlotPort);
    for (bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "capture" : "eject");
        story.tickets().MSComm_M1().setDtr(true);
        const size_t mark = line.rtsHistory().size();
        const int64_t at = story.s.platform.loop().monotonicMs();
        capture ? story.tickets().CaptureCardOut() : story.tickets().EjectCardFront();
        story.s.seconds(1.4);
        EXPECT_TRUE(line.rts());
        story.s.seconds(0.2);
        EXPECT_FALSE(line.rts());
        const auto pulses = story.rtsSince(mark);
        ASSERT_EQ(pulses.size(), 2u);
        EXPECT_EQ(pulses[0].first, at);
        // Empty after 4 s: DTR off.
        story.s.seconds(2.5);
        EXPECT_FALSE(line.dtr());
    }
    // A ticket still in the slot 4 s later keeps DTR on; nothing looks again.
    story.toQuietWindow();
    story.s.screen()["Lab_ID"].setCaption("T1");  // a transaction: the slot leaves the card
    story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
    story.s.seconds(0.5);
    story.tickets().MSComm_M1().setDtr(true);
    story.tickets().Timer_M1_DTR().setEnabled(true);
    story.s.seconds(4.1);
    EXPECT_TRUE(line.dtr());
}

// The light barrier: a ticket pulled out during a cash payment closes it, unless a coin came in
// the last 3 seconds.
TEST(TicketSlotLightBarrier, APulledTicketClosesTheCashPaymentAfterTheHoldOff) {
    for (const double afterCoin : {2.0, 4.0}) {
        SCOPED_TRACE(afterCoin);
        const bool closes = afterCoin >= 3;
        SlotStory story(true);
        // As the car park opens a payment: the greeting (the payment is under way), the fee.
        story.s.server.on("PayMoneyMifare", [](const auto&) {
            return std::vector<std::string>{
                "ShowMessage?開始繳費", "StartPay?T100?125?停車費?100?0?1?0?0?2026/01/01 06:00:00"};
        });
        ASSERT_TRUE(story.start());
        story.toQuietWindow();
        story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
        story.s.seconds(1);
        ASSERT_EQ(story.s.caption("Lab_NeedPay2"), "100");
        ASSERT_TRUE(story.coin10->accepting());
        ASSERT_EQ(story.coin10->insert(1), 1);
        story.s.seconds(afterCoin);
        story.slot.pull();
        story.s.seconds(1);
        EXPECT_EQ(story.sent("PayInfo").size(), closes ? 1u : 0u);
        EXPECT_EQ(story.coin10->accepting(), !closes);
        EXPECT_EQ(story.s.caption("Lab_ID").empty(), closes);
        EXPECT_EQ(story.s.screen()["Lab_MCoin_Sensor"].backColor() == (Rgb{255, 0, 0}), closes);
    }
}

TEST_P(TicketSlot, ATicketClosesAnOpenFrameAndIsReadWhenItsFirstReadComesUpEmpty) {
    SlotStory story(GetParam());
    ASSERT_TRUE(story.start());
    story.toQuietWindow();
    story.s.screen()["Frame2"].setVisible(true);
    // The reader finds the ticket only on its second try.
    auto t = sim::MakeTicket("1A2B3C4D", "0001");
    story.slot.insert(t);
    story.reader.takeAway();
    story.s.platform.loop().scheduleIn(100, [&] { story.reader.hold(t); });
    story.s.seconds(4);
    EXPECT_FALSE(story.s.screen()["Frame2"].visible());
    EXPECT_EQ(story.st().gBillTimeLeft, 1);
    EXPECT_EQ(story.sent("PayMoneyMifare"), std::vector<std::string>{TicketSite::Query(*t)});
    EXPECT_EQ(story.traces(" -4 MSComm_M1_OnComm EjectCardFront"), story.barrier ? 1u : 0u);
}

TEST(TicketSlotLightBarrier, OutOfServiceATicketGoesStraightBackAndIdleItIsPickedUp) {
    {
        SlotStory story(true);
        ASSERT_TRUE(story.start());
        story.toQuietWindow();
        story.s.screen()["Picture4"].setVisible(true);
        story.s.screen()["Lab_InPut"].setCaption("12");
        story.slot.insert(sim::MakeTicket("1A2B3C4D", "0001"));
        story.s.seconds(1);
        EXPECT_FALSE(story.slot.holding());
        EXPECT_EQ(story.s.caption("Lab_InPut"), "");
        EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
    }
    {
        // A ticket left in the slot while another transaction was shown stays there; once the
        // station is idle again the slot's watch reads it.
        SlotStory story(true);
        ASSERT_TRUE(story.start());
        story.toQuietWindow();
        story.s.screen()["Lab_ID"].setCaption("T1");
        auto t = sim::MakeTicket("1A2B3C4D", "0001");
        story.slot.insert(t);
        story.s.seconds(1);
        EXPECT_TRUE(story.slot.holding());
        EXPECT_TRUE(story.sent("PayMoneyMifare").empty());
        story.s.screen()["Lab_ID"].setCaption("");
        story.s.seconds(4);
        EXPECT_EQ(story.sent("PayMoneyMifare"), std::vector<std::string>{TicketSite::Query(*t)});
    }
}

INSTANTIATE_TEST_SUITE_P(Sensors, TicketSlot, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LightBarrier" : "Switch"; });

}  // namespace
}  // namespace ps::test
