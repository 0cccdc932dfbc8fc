// The card intake module's loop: once a second the module is asked for its state; a ticket it
// holds at the reader is read and its fee asked, one that arrives at the wrong moment is handed
// back, and a transaction that lost its payment is released.
#include <array>

#include "cash/cash.h"
#include "core/conversions.h"
#include "platform/card_intake_module.h"
#include "platform/platform.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/caption_text.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

const char* BoolText(bool b) {
    return b ? "True" : "False";
}

}  // namespace

void Tickets::Timer20_Timer() {
    Station& s = station();
    Screen& screen = s.screen();
    State& st = s.state();
    if (screen["frmIni"].visible()) return;
    if (screen["Picture4"].visible() && mD3000Bits[1] && mD3000Bits[2]) {
        // Out of service: the held ticket goes back, every second while the picture stays.
        EjectCardFront();
        screen["Lab_InPut"].setCaption("");
        screen["Lab_ID"].setCaption("");
        return;
    }
    if (st.gD3000Handle != 0 && !st.gD3000Busy) {
        if (s.cash().Timer2().enabled()) return;
        uint8_t state = 0;
        std::array<char, kCardLibraryBufferSize> reply{};
        if (intake().D3000_QueryState(st.gD3000Handle, 0, &state, reply.data()) != 0) return;
        const std::string bits = FillZero(TenToTwo(state), 8);
        for (size_t i = 0; i < 3; ++i) mD3000Bits[i] = bits[7 - i] == '1';
        screen["Label78"].setCaption(std::string(BoolText(mD3000Bits[0])) + "  " +
                                     BoolText(mD3000Bits[1]) + "  " + BoolText(mD3000Bits[2]));
        const bool held = mD3000Bits[1] && mD3000Bits[2];
        if (held && !mD3000Ready) {
            // A ticket left in the module from before the start goes back unread.
            intake().D3000_EjectCardFront(st.gD3000Handle, 0, reply.data());
            return;
        }
        if (!mD3000Ready) {
            mD3000Ready = true;
            return;
        }
        if (held && TrimBlanks(screen["Lab_ID"].caption()).empty()) {
            intakeTicketProcedure();
        } else if (held) {
            mD3000BusyTicks = 0;
            st.gD3000Busy = false;
            debug(" -15 MSComm_M1_OnComm EjectCardFront");
            EjectCardFront();
        } else if (!mD3000Bits[0] && !mD3000Bits[1] && !mD3000Bits[2]) {
            screen["Label78"].setCaption(s.loop().now().format("yyyy/MM/dd HH:mm:ss") +
                                         "  等待吸入進場卡");
        }
        return;
    }
    // A transaction whose id is gone (a return to idle) releases its ticket on the third tick.
    if (st.gD3000Busy && screen["Lab_ID"].caption().empty()) {
        if (++mD3000BusyTicks > 2) {
            mD3000BusyTicks = 0;
            st.gD3000Busy = false;
            debug(" -16 MSComm_M1_OnComm EjectCardFront");
            EjectCardFront();
        }
    }
}

void Tickets::intakeTicketProcedure() {
    Station& s = station();
    Screen& screen = s.screen();
    State& st = s.state();
    if (screen["Frame2"].visible()) {
        st.gBillTimeLeft = 2;
        debug(" -14 MSComm_M1_OnComm EjectCardFront");
        EjectCardFront();
        return;
    }
    st.gD3000Busy = true;
    gForeignTicket = false;
    ticketPayment_.reset();
    screen["Label78"].setCaption(s.loop().now().format("yyyy/MM/dd HH:mm:ss") + "  開始進場卡程序");
    screen["Lab_InPut"].setCaption(ReadTicketCard());
    ServerLink& server = s.server();
    if (!winsock1Up()) server.ReconnectBeforeSend(server.Winsock1(), 1.0);
    screen["Lab_ID"].setCaption(TrimBlanks(st.gPayCode));
    screen["Label_ID_Temp"].setCaption(TrimBlanks(st.gPayCode));
    if (winsock1Up()) {
        // An empty read has ejected the ticket itself.
        if (ReadTicketCard().empty()) return;
        SendPayMoneyMifare(TrimBlanks(st.gPayCode), screen["Lab_CardTime"].caption());
        Timer24().setEnabled(true);
        s.ui().Timer4().setEnabled(true);
        st.gPayCode.clear();
        s.Delay(0.2);
        return;
    }
    // The ticket stays held; the busy watch hands it back once the return to idle has run.
    s.ui().ShowMessage(std::string(texts::kLinkError));
    s.ui().Timer4().setEnabled(true);
    st.gPayCode.clear();
}

}  // namespace ps
