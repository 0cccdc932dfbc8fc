// What the station told its cash acceptors, in the order it told them, from the moment the log is
// made: the writes on the watched lines and the NRI validator's acceptance switches, one
// timeline across devices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cash/cash.h"
#include "core/conversions.h"
#include "station/kiosk_window.h"
#include "support/cash_site.h"
#include "support/station_fixture.h"

namespace ps::test {

// Each entry "COMn" and what it was told: "91" or "92" for the text command, "frame" and the
// three data bytes of a note-validator frame in hex, other bytes in hex; "NRI on" and "NRI off"
// for the validator's library. The changer's polls (01) and tube queries (0D) are left out.
class AcceptorLog {
  public:
    AcceptorLog(SimPlatform& platform, std::set<int> lines)
        : serial_(platform.serial()),
          kiosk_(platform.kiosk()),
          lines_(std::move(lines)),
          seen_(kiosk_.journal().size()) {
        serial_.onAnyWrite([this](int com, const std::string& bytes) {
            if (!lines_.count(com) || bytes == "\x01" || bytes == "\x0D") return;
            TakeLibraryCalls();
            told_.push_back("COM" + std::to_string(com) + " " + Said(bytes));
        });
    }
    ~AcceptorLog() { serial_.onAnyWrite({}); }
    AcceptorLog(const AcceptorLog&) = delete;
    AcceptorLog& operator=(const AcceptorLog&) = delete;

    std::vector<std::string> told() {
        TakeLibraryCalls();
        return told_;
    }
    // The first n of them: what one walk told, before what came after it (the note validator's
    // off every second between payments, the next fee's on).
    std::vector<std::string> first(size_t n) {
        std::vector<std::string> out = told();
        out.resize(std::min(out.size(), n));
        return out;
    }

  private:
    static std::string Said(const std::string& bytes) {
        if (bytes == kAcceptOn) return "91";
        if (bytes == kAcceptOff) return "92";
        if (bytes.size() == 8 && bytes[0] == '\x02' && bytes[1] == '\x08')
            return "frame " + BytesToHex(bytes.substr(3, 3));
        return BytesToHex(bytes);
    }
    // The library's calls are in the kiosk's journal: those made since the last write come
    // before it.
    void TakeLibraryCalls() {
        const auto& journal = kiosk_.journal();
        for (; seen_ < journal.size(); ++seen_) {
            if (journal[seen_].starts_with("setpaymentmanager 0 1 ")) told_.push_back("NRI off");
            if (journal[seen_].starts_with("setpaymentmanager 0 0 ")) told_.push_back("NRI on");
        }
    }

    SimSerialHub& serial_;
    SimKiosk& kiosk_;
    std::set<int> lines_;
    size_t seen_;
    std::vector<std::string> told_;
};

// A cash site for the order of its acceptors' commands: the CF7000 changer (COM4) or the NRI
// validator, the three coin acceptors (COM1 to COM3) or none, and a note validator of either kind
// on COM8.
struct AcceptorFit {
    const char* name;
    bool changer = false;  // else the NRI validator
    bool coinAcceptors = false;
    bool framedNotes = false;

    CashSiteOptions options() const {
        std::string ini = "OpenPaperCoin=1\nPaperCoinCom=8\n";
        ini += framedNotes ? "IsICTPaper=0\n" : "IsICTPaper=1\n";
        if (!changer) ini += "EnNRI=1\n";
        return CashSiteOptions{.hopper10Fitted = false,
                               .hopper5Fitted = false,
                               .extraIni = ini,
                               .extraPorts = {8},
                               .serialAcceptors = coinAcceptors,
                               .changer = changer};
    }
    static std::set<int> lines() { return {1, 2, 3, 4, 8}; }
};

// The off commands as the log shows them: the changer's stop frame, the single-byte validator's
// two bytes, the framed validator's frame with no channel open.
inline const std::string kChangerOff = "COM4 0C0000000F0F";
inline const std::string kNotesAccept = "COM8 02";
inline const std::string kNotesInhibit = "COM8 5E";
inline const std::string kFramedNotesOff = "COM8 frame 000900";

// A row of a table of orders: the site, and what its acceptors are told, in order.
struct AcceptorOrder {
    AcceptorFit fit;
    std::vector<std::string> told;
};

// A payment of code open on the fitted site and taking money; the log of its acceptors starts
// once it takes money, and the server's messages so far are forgotten.
struct PaymentOnFit {
    PaymentOnFit(const AcceptorFit& fit, const std::string& code) : site(fit.options()) {
        site.st->kiosk().ShowMainScreen();
        site.startPay("StartPay?" + code + "?5?停車費?100?0?1?0?0?t");
        site.advance(1500);
        site.server.clearMessages();
        log = std::make_unique<AcceptorLog>(site.st.platform, AcceptorFit::lines());
    }
    CashSite site;
    std::unique_ptr<AcceptorLog> log;
};

}  // namespace ps::test
