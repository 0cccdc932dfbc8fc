#include "easycard/easycard.h"

#include "easycard/em_requests.h"
#include "ipass/ipass.h"
#include "station/station.h"

namespace ps {

EasyCard::~EasyCard() = default;

SerialPort& EasyCard::MSComm_EM() {
    return lazyPort(mscommEM_);
}

// The answer to the blacklist query, on whichever link it came: "1" marks the card blacklisted
// with its entry; anything else clears the mark and keeps the last entry. The flags are the ones
// the iPass card read waits on too.
void EasyCard::cmdEMBLUserRespone(const ServerCommand& c) {
    IPass& flags = station().ipass();
    if (c.f(1) == "1") {
        flags.mBLBlacklisted = true;
        station().state().gEMBlackListID = CodeLowBytesHex(c.f(2));
    } else {
        flags.mBLBlacklisted = false;
    }
    flags.mBLReplied = true;
}

}  // namespace ps
