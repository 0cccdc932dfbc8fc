// An impatient driver presses Enter again and again: within three seconds of the first Enter
// no second query goes out.
#include <gtest/gtest.h>

#include "support/customer_station.h"

namespace ps::test {
namespace {

TEST(SecondEnterStory, TheSecondEnterWithinThreeSecondsIsRefused) {
    CustomerStation s;
    s->Form_Load();

    s.typeTop("1234");
    const int64_t first = s.loop().monotonicMs();
    s.enter();  // runs on through the connect and send waits
    for (int64_t at : {1500, 2000, 2900}) {
        s.advanceTo(first + at);
        s.enter();
    }
    s.advance(10);
    EXPECT_EQ(s.server.messagesStartingWith("PayMoney?").size(), 1u);

    // The debounce is over: the code still on the line is asked for again.
    s.advanceTo(first + 3100);
    s.enter();
    s.advance(10);
    EXPECT_EQ(s.server.messagesStartingWith("PayMoney?").size(), 2u);
}

}  // namespace
}  // namespace ps::test
