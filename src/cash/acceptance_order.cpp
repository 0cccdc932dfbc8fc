/*
 * Keeps a fixed table of four acceptor groups, each pairing a test of FittedAcceptors with the
 * sender that switches that group. A walk chooses an order of group indexes. WalkAcceptorGroups
 * then calls send for each group in that order whose test passes, and AcceptanceSenders records
 * those calls for one fixed snapshot.
 */
#include "cash/acceptance_order.h"

#include <array>
#include <span>

namespace ps {
namespace {

struct AcceptorGroup {
    bool (*fitted)(const FittedAcceptors&);
    AcceptanceSender sender;
};

// Index 2 is the note group and index 3 the changer-or-NRI group; the orders below name groups by
// these indexes.
constexpr std::array<AcceptorGroup, 4> kGroups{{
    {[](const FittedAcceptors& f) { return f.coinCom != 0; }, AcceptanceSender::SendCom},
    {[](const FittedAcceptors& f) { return f.coinCom2 != 0 || f.coinCom3 != 0 || f.coinCom4 != 0; },
     AcceptanceSender::SendCom2},
    {[](const FittedAcceptors& f) { return f.openPaperCoin != 0; }, AcceptanceSender::SendCom3},
    {[](const FittedAcceptors& f) { return f.changerOpen || f.enNRI != 0; },
     AcceptanceSender::SendCom},
}};

constexpr std::array<size_t, 4> kNotesBeforeChanger{0, 1, 2, 3};
// Swapping the last two puts the changer-or-NRI group (3) before the note group (2).
constexpr std::array<size_t, 4> kNotesLast{0, 1, 3, 2};

std::span<const size_t> Order(AcceptanceWalk walk) {
    switch (walk) {
        case AcceptanceWalk::AllOff:
            return kNotesBeforeChanger;
        case AcceptanceWalk::AllOffNotesLast:
        case AcceptanceWalk::AllOn:
            return kNotesLast;
        case AcceptanceWalk::CoinsOn:
            // The first three of kNotesLast are {0, 1, 3}, so the note group is left out.
            return std::span<const size_t>(kNotesLast).first(3);
    }
    return {};
}

}  // namespace

void WalkAcceptorGroups(AcceptanceWalk walk, const std::function<FittedAcceptors()>& fitted,
                        const std::function<void(AcceptanceSender)>& send) {
    for (size_t g : Order(walk)) {
        // fitted() is asked anew for each group, so a line that opens or closes during an earlier
        // send changes later groups.
        if (kGroups[g].fitted(fitted())) send(kGroups[g].sender);
    }
}

std::vector<AcceptanceSender> AcceptanceSenders(const FittedAcceptors& fitted,
                                                AcceptanceWalk walk) {
    std::vector<AcceptanceSender> out;
    WalkAcceptorGroups(
        walk, [&] { return fitted; }, [&](AcceptanceSender s) { out.push_back(s); });
    return out;
}

}  // namespace ps
