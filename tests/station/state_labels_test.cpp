// The state labels' change handlers and the ticket slot's jam-clearing click.
#include "station/state_labels.h"

#include <gtest/gtest.h>

#include "support/station_fixture.h"
#include "tickets/tickets.h"

namespace ps {
namespace {

using test::SimStation;

// Each case hides both labels and then sets the caption, so the handler alone decides what is
// shown. Only the caption shaped like "AB123456" keeps them hidden. Digits alone, an empty caption
// and mixed text all show both labels.
TEST(StateLabels, LabIdShowsTheInputLabelsUnlessItHoldsATicketId) {
    struct Case {
        const char* caption;
        bool shown;
    };
    const Case cases[] = {
        {"AB123456", false}, {"0123456789", true}, {"", true}, {"停車12345", true}};
    for (const auto& c : cases) {
        SimStation st;
        Screen& screen = st->screen();
        screen["Lab_ID"].setCaption("x");  // a change to start from
        // The labels are hidden only after the first caption, so a handler run by that first
        // change cannot decide the outcome.
        screen["Lab_ID"].setVisible(false);
        screen["Lab_InPut"].setVisible(false);
        screen["Lab_ID"].setCaption(c.caption);
        EXPECT_EQ(screen["Lab_ID"].visible(), c.shown) << c.caption;
        EXPECT_EQ(screen["Lab_InPut"].visible(), c.shown) << c.caption;
    }
}

// Picture6 follows an exact match on the caption. A trailing blank or an empty caption hides it
// again.
TEST(StateLabels, CarWashPictureShowsExactlyInCarWashMode) {
    SimStation st;
    Screen& screen = st->screen();
    screen["Lab_Mode"].setCaption("洗車業務");
    EXPECT_TRUE(screen["Picture6"].visible());
    screen["Lab_Mode"].setCaption("費用制");
    EXPECT_FALSE(screen["Picture6"].visible());
    screen["Lab_Mode"].setCaption("洗車業務 ");
    EXPECT_FALSE(screen["Picture6"].visible());
    screen["Lab_Mode"].setCaption("洗車業務");
    screen["Lab_Mode"].setCaption("");
    EXPECT_FALSE(screen["Picture6"].visible());
}

// Button 1 (left) does nothing. Button 2 (right) shows the message and raises RTS on the slot's
// line, then lowers it again. Each rtsHistory entry pairs a clock reading with the level that was
// set.
TEST(StateLabels, RightClickOnTheSlotSensorPulsesTheSlotForTwoSeconds) {
    SimStation st;
    SimSerialDevice& slot = st.platform.serial().plug(4);
    SerialPort& port = st->tickets().MSComm_M1();
    port.setCommPort(4);
    ASSERT_TRUE(port.open());

    st->screen().mouseDown("Lab_MCoin_Sensor", 1, 0, 10, 10);  // left: nothing
    EXPECT_TRUE(slot.rtsHistory().empty());
    EXPECT_EQ(st->screen()["Lab_Message"].caption(), "");

    // The clock is read just before the click, so the raise is expected at that very moment, with
    // no wait before it.
    const int64_t start = st.loop().monotonicMs();
    st->screen().mouseDown("Lab_MCoin_Sensor", 2, 0, 10, 10);
    EXPECT_EQ(st->screen()["Lab_Message"].caption(), "嘗試排除晶片區故障問題");
    ASSERT_EQ(slot.rtsHistory().size(), 2u);
    EXPECT_TRUE(slot.rtsHistory()[0].second);
    EXPECT_FALSE(slot.rtsHistory()[1].second);
    EXPECT_EQ(slot.rtsHistory()[0].first, start);
    // The 2000 ms pulse is measured on the simulated clock, so the test takes no real time.
    EXPECT_GE(slot.rtsHistory()[1].first - slot.rtsHistory()[0].first, 2000);
}

}  // namespace
}  // namespace ps
