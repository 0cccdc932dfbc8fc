// A cash device whose line was lost comes back: it may have been switched off or on meanwhile and
// knows nothing of the payment, so it is told, through its group's gates, the command the payment
// now wants of it. Only that device: its neighbours in the group are as they were. A counting
// hopper is the payout's from its on to its off and is told on while it counts one; otherwise it
// is in the note validator's group and told what that group is told.
#include <string>

#include "cash/cash.h"
#include "cash/counting_hopper.h"
#include "cash/integrated_coin_machine.h"
#include "station/station.h"

namespace ps {

void Cash::TellDeviceItsCommand(const SerialPort& line) {
    // On while the payment takes money (or the hardware test runs) and its money can be written
    // down; off otherwise.
    const bool taking = AcceptorsWantedOn();
    const std::string& command = taking ? kAcceptOn : kAcceptOff;
    for (size_t i = 0; i < mCoinLines.size(); ++i) {
        if (&line != &CoinLine(i)) continue;
        if (i == 0 ? SendComReaches(command) : MayTakeMoney(command)) TellCoinAcceptor(i, command);
        return;
    }
    if (&line == &MSComm17()) {
        if (SendComReaches(command)) TellChanger(command);
    } else if (&line == &MSComm13()) {
        // At its caps the token acceptor is off whatever the payment wants.
        TellTokenAcceptor(taking && TokensUnderCaps() ? kAcceptOn : kAcceptOff);
    } else if (&line == &MSComm8()) {
        if (SendCom3Reaches(command)) TellNoteValidator(command);
    } else if (&line == &MSComm14()) {
        // The machine has no "off": outside a payment it hands coins back by itself.
        if (WantsMoneyTaken() && MayTakeMoney(kAcceptOn)) newCoin().Start();
    }
    for (size_t i = 0; i < std::size(counting_); ++i) {
        if (&line != &counting_[i]->port()) continue;
        // A payout the hopper counts keeps it on; otherwise it goes as SendCom3 would tell it,
        // behind the note validator's gate.
        if (mHoppersCounting) {
            TellCountingHopper(i, kAcceptOn);
        } else if (SendCom3Reaches(command)) {
            TellCountingHopper(i, command);
        }
    }
}

}  // namespace ps
