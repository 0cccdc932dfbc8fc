// Which group operations the station's "all off" and "all on" call for what is fitted, and in
// which order.
#include "cash/acceptance_order.h"

#include <gtest/gtest.h>

#include <string_view>

#include "cash/cash.h"

namespace ps::test {
namespace {

// Each row lists what is fitted, the walk and the exact senders expected, in order. Acceptor 1
// (coinCom) and the changer both go out on SendCom, so with both fitted SendCom comes twice.
// Acceptors 3 and 4 and coinCom2 all go out on SendCom2, and the note validator on SendCom3.
TEST(AcceptanceOrder, EachFittedGroupIsToldOnceAndTheChangerSharesSendCom) {
    using S = AcceptanceSender;
    using W = AcceptanceWalk;
    struct Row {
        const char* name;
        FittedAcceptors fitted;
        W walk;
        std::vector<S> want;
    };
    // One of each kind of sender is fitted. Under AllOff the changer's SendCom comes after
    // SendCom3. Under AllOffNotesLast and AllOn, SendCom3 moves behind the changer.
    const FittedAcceptors everything{
        .coinCom = 1, .coinCom2 = 5, .openPaperCoin = 1, .changerOpen = true};
    const Row rows[] = {
        {"nothing fitted", {}, W::AllOff, {}},
        {"note validator only", {.openPaperCoin = 1}, W::AllOff, {S::SendCom3}},
        {"acceptor 1 and the changer",
         {.coinCom = 1, .changerOpen = true},
         W::AllOff,
         {S::SendCom, S::SendCom}},
        {"coin validator only", {.enNRI = 1}, W::AllOff, {S::SendCom}},
        {"token acceptor only", {.coinCom4 = 13}, W::AllOff, {S::SendCom2}},
        {"acceptor 3 only", {.coinCom3 = 9}, W::AllOff, {S::SendCom2}},
        {"everything off: the changer last",
         everything,
         W::AllOff,
         {S::SendCom, S::SendCom2, S::SendCom3, S::SendCom}},
        {"everything off, the note validator last",
         everything,
         W::AllOffNotesLast,
         {S::SendCom, S::SendCom2, S::SendCom, S::SendCom3}},
        {"the changer and note validator off, the note validator last",
         {.openPaperCoin = 1, .changerOpen = true},
         W::AllOffNotesLast,
         {S::SendCom, S::SendCom3}},
        {"everything on: the note validator last",
         everything,
         W::AllOn,
         {S::SendCom, S::SendCom2, S::SendCom, S::SendCom3}},
        {"the coin side on", everything, W::CoinsOn, {S::SendCom, S::SendCom2, S::SendCom}},
        {"the coin side of a note validator alone", {.openPaperCoin = 1}, W::CoinsOn, {}},
    };
    // Streaming the row's name identifies which row failed.
    for (const Row& r : rows) {
        EXPECT_EQ(AcceptanceSenders(r.fitted, r.walk), r.want) << r.name;
    }
}

// What is fitted is asked again before each group: a line that closes while an earlier group's
// command waits is not told.
TEST(AcceptanceOrder, TheChangerLineIsLookedAtWhenItsTurnComes) {
    // Acceptor 1, the note validator and the changer are fitted. Under AllOff the changer's turn
    // comes after SendCom3.
    FittedAcceptors fitted{.coinCom = 1, .openPaperCoin = 1, .changerOpen = true};
    std::vector<AcceptanceSender> told;
    // The getter returns the live struct on each call, so a change made inside the send callback
    // is seen before the next group.
    WalkAcceptorGroups(
        AcceptanceWalk::AllOff, [&] { return fitted; },
        [&](AcceptanceSender s) {
            told.push_back(s);
            // Closing the changer line once SendCom3 is told leaves the changer's trailing SendCom
            // out of the walk.
            if (s == AcceptanceSender::SendCom3) fitted.changerOpen = false;
        });
    EXPECT_EQ(told, (std::vector<AcceptanceSender>{AcceptanceSender::SendCom,
                                                   AcceptanceSender::SendCom3}));
}

TEST(AcceptanceOrder, TheCommandsAreStxNineOneOrTwoEtx) {
    // The explicit length 4 makes the comparison cover exactly the four bytes.
    EXPECT_EQ(kAcceptOn, std::string_view("\x02\x39\x31\x03", 4));
    EXPECT_EQ(kAcceptOff, std::string_view("\x02\x39\x32\x03", 4));
}

}  // namespace
}  // namespace ps::test
