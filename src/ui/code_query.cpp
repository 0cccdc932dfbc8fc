// Enter: the guards that pick what it does (hardware-test stop, space-adjust submit, the two
// debounces, the e-invoice confirmation, the cash finish) and, in the ordinary case, the fee
// query "PayMoney?" for the code in Lab_InPut, or the too-short path.
#include <algorithm>

#include "cash/cash.h"
#include "core/outside_text.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/caption_text.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {

namespace {

// A code of this length that begins with "0" is sent with the station id.
constexpr size_t kStationCodeLength = 10;

}  // namespace

CustomerInterface::KeyFlow CustomerInterface::EnterGuards() {
    State& st = state();
    if (station().cash().Timer_CheckCoinHD().enabled()) {
        // The test timer's next tick ends the hardware test.
        st.gCheckCoinHDCount = 0;
        return KeyFlow::End;
    }
    // Before the debounce: the operator's submit is never refused by the locks.
    if (SpaceAdjustSubmit()) return KeyFlow::End;
    if (st.gEnterLock) return KeyFlow::End;
    if (ctl("Picture4").visible()) {
        // The e-invoice printer is out of order and the station is set to stop serving.
        ctl("Lab_InPut").setCaption("");
        ctl("Lab_OBO_Input").setCaption("");
        ctl("Lab_ID").setCaption("");
        return KeyFlow::End;
    }
    st.gEnterLock = true;
    timer10_->setEnabled(true);
    if (ctl("Lab_ConnMode").caption() == texts::kLinkFailed) {
        ctl("Lab_InPut").setCaption("");
        ctl("Lab_OBO_Input").setCaption("");
        return KeyFlow::End;
    }
    if (st.gEnterLock2) return KeyFlow::End;
    st.gEnterLock2 = true;
    timer8_->setEnabled(true);
    if (ctl("Frame2").visible() && ctl("Lab_Mode").caption() != texts::kFeeMode) {
        ConfirmEInvoice();
        return KeyFlow::End;
    }
    // While a payment is under way Enter finishes the cash intake or does nothing; never a query.
    if (CashFinish()) return KeyFlow::End;
    if (!ctl("Lab_NeedPay2").caption().empty() && !mCardCancelEnter) {
        // A fee is on screen: the payment the server opened is still running. A second query
        // would open a second payment over it (a code reader or a stray Enter right after
        // "StartPay" does this), so Enter does nothing until the station is idle again. The
        // cancel of a card payment keeps its own road: its Enter asks for the fee again.
        station().AddList3Debug(" -1 Form_KeyDown PayMoney refused: a payment is open for " +
                                EscapedOutside(ctl("Lab_ID").caption()));
        return KeyFlow::End;
    }
    if (CharCount(ctl("Lab_InPut").caption()) <
        static_cast<size_t>(std::max<int16_t>(settings().gStrMin, 0))) {
        TooShortCode();
        return KeyFlow::End;
    }
    CodeQuery();
    return KeyFlow::Continue;
}

void CustomerInterface::CodeQuery() {
    State& st = state();
    const Settings& s = settings();
    // Kept here as well: a server message handled inside the reconnect wait may rewrite gPayCode,
    // and the query must still carry the code that was typed.
    const std::string typed = ctl("Lab_InPut").caption();
    st.gPayCode = typed;
    st.gQuerySent = true;
    st.gPaySession = true;
    st.Lock = true;

    ServerLink& server = station().server();
    TcpSocket& sock = server.Winsock1();
    server.ReconnectBeforeSend(sock, 1.0);

    const std::string code = TrimBlanks(typed);
    ctl("Lab_ID").setCaption(code);
    ctl("Label_ID_Temp").setCaption(code);
    // mLastInput stays the code of the last query the Q key, a token or a discount card made.

    if (sock.state() == kSockConnected) {
        std::string message = "PayMoney?" + code + "?" + std::to_string(s.gMachineID);
        if (CharCount(typed) == kStationCodeLength && typed.front() == '0')
            message += "?" + s.gStationID;
        message += "?OK";
        if (!server.SendServerText(sock, message)) {
            station().AddList3Debug(" -1 Form_KeyDown PayMoney not sent " + EscapedOutside(code));
        }
        timer4_->setEnabled(true);
        st.gPayCode.clear();
        station().Delay(0.2);
    } else {
        // Nothing is stored for a later resend: the driver tries again.
        ShowMessage(std::string(texts::kLinkError));
        timer4_->setEnabled(true);
        st.gPayCode.clear();
    }
}

void CustomerInterface::TooShortCode() {
    SerialPort& slot = station().tickets().MSComm_M1();
    if (slot.isOpen()) {
        // A ticket left in the slot gets the slot's 1.5-second RTS pulse.
        const bool card = settings().gIs206Sensor ? !slot.cts() : slot.cts();
        if (card) {
            slot.setRts(true);
            station().tickets().Timer23().setEnabled(true);
        }
    }
    if (!ctl("Lab_InPut").caption().empty()) {
        ShowMessage(std::string(texts::kCodeTooShort));
        PlayVoice(std::string(texts::kCodeTooShortVoice));
    }
    ctl("Lab_InPut").setCaption("");
    ctl("Lab_OBO_Input").setCaption("");
    // Released by Timer10, which this Enter started: the keypad stays locked for the rest of
    // the 3-second window.
    state().Lock = true;
}

}  // namespace ps
