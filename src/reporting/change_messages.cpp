// The change messages (the "AddCoinLog" families): sent at once when the link takes them, else
// kept (in ReSend, or in memory and with the open payment in its journal while the disk will not
// take them) and replayed after their payment's report has reached the car park.
#include <algorithm>

#include "core/outside_text.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {

bool Reporting::SendChangeMessage(const std::string& message, std::string_view source,
                                  const std::string& id) {
    Station& s = station();
    ServerLink& link = s.server();
    // While its payment's report goes by the replay, the change message follows it there. One
    // of the open payment goes only while the journal can say so: a restart would otherwise send
    // it again from the journal's record of the change.
    const bool unjournaled =
        journalDown_ && open_ && !id.empty() && (open_->snap.id == id || open_->snap.payCode == id);
    const bool stored = !unjournaled && ReportStoredFor(id);
    if (!unjournaled && !stored && link.SendServerText(link.Winsock1(), message)) return true;
    const bool linkUp = link.Winsock1().state() == kSockConnected;
    const std::string why = !linkUp       ? " not sent, link down: "
                            : unjournaled ? " not sent yet, the journal cannot be written: "
                            : stored      ? " not sent yet, its payment's report goes first: "
                                          : " not sent, link down: ";
    s.AddList3Debug(" -5 " + std::string(source) +
                    " change message kept: " + EscapedOutside(message));
    s.WrErrLog(-5, source,
               why + EscapedOutside(message) + " (kept, sent after its payment's report)");
    HoldChange(message, id);
    return false;
}

void Reporting::HoldChange(const std::string& message, const std::string& id) {
    Station& s = station();
    // A remote payout's message follows no report: it goes once the link is up.
    const std::string name = id.empty() ? "RemotePayCoin" : id;
    const auto stored = store_.store(name, message, s.loop().now());
    if (stored) {
        WritableAgain(store_.folder());
        return;
    }
    LogFailure("WrReSend", "change message: cannot file in " + store_.folder().string() +
                               ", kept in memory (" + EscapedOutside(message) + ")");
    CannotWrite(store_.folder(), stored.error);
    HeldReport h{++heldSeq_, name, message, std::nullopt, 0};
    h.change = true;
    h.payment = id;
    // Its open payment keeps it on disk until it is filed or sent, so a stop does not lose it:
    // the journal's record of it replaces the act of sending it.
    if (open_ && !id.empty() && (open_->snap.id == id || open_->snap.payCode == id)) {
        h.journaled = true;
        open_->pendingMessages.push_back(message);
        if (open_->act && open_->act->kind == OutsideAct::Kind::ChangeMessage &&
            open_->act->text == message)
            open_->act.reset();
        KeepOpenPayment();
    }
    heldReports_.push_back(std::move(h));
}

void Reporting::HeldChangeOut(const HeldReport& h) {
    if (!h.change || !h.journaled || !open_) return;
    if (open_->snap.id != h.payment && open_->snap.payCode != h.payment) return;
    MessageDone(h.text);
}

void Reporting::FileJournaledChanges(OpenPayment& p) {
    std::erase_if(p.pendingMessages, [&](const std::string& m) {
        if (!ReSendStore::IsChangeMessage(m)) return false;
        const std::string id = ReSendStore::ChangeMessagePayment(m);
        const auto stored =
            store_.store(id.empty() ? "RemotePayCoin" : id, m, station().loop().now());
        if (stored) return true;
        LogFailure("RecoverOpenPayment", "change message: cannot file in " +
                                             store_.folder().string() + ", kept in memory (" +
                                             EscapedOutside(m) + ")");
        CannotWrite(store_.folder(), stored.error);
        HeldReport h{++heldSeq_, id.empty() ? "RemotePayCoin" : id, m, std::nullopt, 0};
        h.change = true;
        h.payment = id;
        h.journaled = true;
        heldReports_.push_back(std::move(h));
        return false;
    });
}

bool Reporting::JournalKeepsHeldChange() {
    auto kept = [&] {
        return open_ &&
               std::any_of(open_->pendingMessages.begin(), open_->pendingMessages.end(),
                           [](const std::string& m) { return ReSendStore::IsChangeMessage(m); });
    };
    if (kept()) WriteHeldRecords();
    return kept();
}

}  // namespace ps
