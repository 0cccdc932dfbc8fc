// The M1 ticket slot. It has no data channel: its card sensor is CTS of MSComm_M1 (a switch, or
// the SG-206 light barrier with the opposite sense), DTR is on while a ticket is handled, an RTS
// pulse moves the ticket, DSR is an optional second sensor. The ticket itself is read on the
// contactless reader while it sits in the slot.
#include <cmath>

#include "cash/cash.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/caption_text.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

constexpr double kBounceSeconds = 0.25;
constexpr Rgb kSensorGreen{0, 255, 0};
constexpr Rgb kSensorRed{255, 0, 0};

}  // namespace

void Tickets::pulse(bool dtrWatch) {
    MSComm_M1().setRts(true);
    Timer23().setEnabled(true);
    if (dtrWatch) Timer_M1_DTR().setEnabled(true);
}

void Tickets::MSComm_M1_OnComm(SerialLine line) {
    if (line == SerialLine::Cts) M1_Card_Process();
}

// One read pass: the ticket read, and with the light barrier a second try a little later.
void Tickets::slotReadPass() {
    Station& s = station();
    Screen& screen = s.screen();
    State& st = s.state();
    st.gPayCode.clear();
    st.gPayCode = ReadTicketCard();
    screen["Lab_InPut"].setCaption(st.gPayCode);
    if (s.settings().gIs206Sensor && st.gPayCode.empty()) {
        for (int i = 0; i < 11; ++i) {
            s.Delay(0.1);
            s.loop().processEvents();
        }
        screen["Lab_InPut"].setCaption(ReadTicketCard());
    }
    screen["Lab_ID"].setCaption(screen["Lab_InPut"].caption());
    screen["Label_ID_Temp"].setCaption(screen["Lab_ID"].caption());
}

void Tickets::M1_Card_Process() {
    Station& s = station();
    Screen& screen = s.screen();
    State& st = s.state();
    const bool barrier = s.settings().gIs206Sensor;
    auto code = [&](const char* normal, const char* light) {
        debug(std::string(barrier ? light : normal) + " MSComm_M1_OnComm EjectCardFront");
    };

    // 1, 2: the light barrier's guards.
    if (barrier && s.ui().Sensor2Count() >= 2) {
        pulse(true);
        return;
    }
    if (barrier && screen["Picture4"].visible()) {
        pulse(true);
        for (const char* n : {"Lab_InPut", "Lab_OBO_Input", "Lab_ID"}) screen[n].setCaption("");
        return;
    }
    // 3: a bounce is looked at again a second later.
    slotRetry_ = false;
    const double now = s.loop().secondsSinceMidnight();
    if (std::fabs(now - mM1EventTime) < kBounceSeconds) {
        Timer25().setEnabled(true);
        return;
    }
    if (barrier) screen["Lab_MCoin_Sensor"].setBackColor(kSensorGreen);
    mM1EventTime = now;

    // 6: the station is busy with a typed code.
    if (cardInSlot() && !screen["Lab_InPut"].caption().empty() && !Timer_CM_Reset().enabled()) {
        st.gM1Busy = false;
        code(" -1", " -3");
        EjectCardFront();
        return;
    }
    // 7: a ticket ends the payment or e-invoice frame.
    if (screen["Frame2"].visible() && cardInSlot()) {
        s.ui().mInvoiceDone = 1;
        st.gBillTimeLeft = 1;
        s.ui().ShowFrame2(false);
        if (barrier) debug(" -4 MSComm_M1_OnComm EjectCardFront");
    }
    if (cardInSlot() && !Timer_CM_Reset().enabled() && !screen["Frame2"].visible()) {
        // 9, 10: acceptance.
        s.Delay(0.2);
        if (!cardInSlot()) return;
        Timer_CM_Reset().setEnabled(true);
        if (!screen["Lab_ID"].caption().empty() || st.gM1Busy) {
            st.gM1Busy = false;
            return;
        }
        MSComm_M1().setDtr(true);
        st.gM1Busy = true;
        gForeignTicket = false;
        ticketPayment_.reset();
        screen["Label78"].setCaption(s.loop().now().format("yyyy/MM/dd HH:mm:ss") +
                                     "  開始進場卡程序");
        ServerLink& server = s.server();
        while (true) {
            slotReadPass();  // 11
            // 12: the link.
            if (!winsock1Up()) server.ReconnectBeforeSend(server.Winsock1(), 1.0);
            screen["Lab_ID"].setCaption(TrimBlanks(st.gPayCode));
            screen["Label_ID_Temp"].setCaption(screen["Lab_ID"].caption());
            if (!winsock1Up()) {
                // 16: the link failed.
                s.ui().ShowMessage(std::string(texts::kLinkError));
                debug(" - 主機連線有錯誤");
                s.ui().Timer4().setEnabled(true);
                st.gPayCode.clear();
                code(" -302", " -304");
                pulse(false);
                return;
            }
            // 13: an id, or one more read pass.
            auto gotId = [&] {
                return !screen["Lab_ID"].caption().empty() ||
                       !(barrier ? screen["Lab_InPut"].caption() : st.gPayCode).empty();
            };
            bool id = gotId();
            if (!id) {
                slotReadPass();
                if (barrier) {
                    screen["Lab_ID"].setCaption(TrimBlanks(st.gPayCode));
                    screen["Label_ID_Temp"].setCaption(screen["Lab_ID"].caption());
                }
                id = gotId();
            }
            if (id) {
                // 14: the fee query, with the id and data of this read.
                if (!barrier && screen["Lab_ID"].caption().empty())
                    screen["Lab_ID"].setCaption(st.gPayCode);
                SendPayMoneyMifare(TrimBlanks(st.gPayCode), screen["Lab_CardTime"].caption());
                Timer24().setEnabled(true);
                s.ui().Timer4().setEnabled(true);
                st.gPayCode.clear();
                s.Delay(barrier ? 0.3 : 0.2);
                return;
            }
            // 15: the read failed; the whole read once more.
            if (!slotRetry_) {
                slotRetry_ = true;
                s.Delay(barrier ? 0.25 : 0.5);
                continue;
            }
            st.gPayCode.clear();
            s.Delay(0.25);
            MSComm_M1().setDtr(false);
            s.ui().Timer4().setEnabled(true);
            code(" -301", " -303");
            pulse(false);
            if (gForeignTicket) return;
            if (barrier) {
                debug(" -5 讀取晶片失敗 MSComm_M1_OnComm EjectCardFront");
                EjectCardFront();
            } else {
                EjectCardFront();
                debug(" -2 讀取晶片失敗 MSComm_M1_OnComm EjectCardFront");
            }
            return;
        }
    }

    // 17: the card is out (or a second event came within the acceptance window).
    auto clearTransaction = [&] {
        st.gM1Busy = false;
        for (const char* n : {"Lab_ID", "Lab_InPut", "Lab_OBO_Input"}) screen[n].setCaption("");
        Timer_CM_Reset().setEnabled(false);
    };
    if (!barrier) {
        clearTransaction();
        return;
    }
    if (st.gPaySession && st.gCoinHoldOff > 0) return;
    if (st.gPaySession) slotCashPaymentClose();
    s.Delay(0.25);
    clearTransaction();
    screen["Lab_MCoin_Sensor"].setBackColor(kSensorRed);
}

// The driver pulled the ticket during a cash payment: what was paid is reported.
void Tickets::slotCashPaymentClose() {
    station().ui().CloseCashPayment("MSComm_M1_OnComm");
}

void Tickets::Timer_CheckM1_Timer() {
    Station& s = station();
    if (!MSComm_M1().isOpen()) return;
    if (!cardInSlot() || !s.screen()["Lab_InPut"].caption().empty() || s.state().gM1Busy) return;
    if (s.settings().gIs206Sensor) {
        // A ticket left in the slot while idle is read as if just inserted.
        M1_Card_Process();
        return;
    }
    MSComm_M1().setRts(true);
    MSComm_M1().setDtr(false);
    Timer23().setEnabled(true);
}

void Tickets::Timer24_Timer() {
    Station& s = station();
    Timer24().setEnabled(false);
    if (s.state().mFeeReceived) return;
    s.state().gCoinTimeLeft = 1;
    mD3000BusyTicks = 0;
    s.state().gD3000Busy = false;
    debug(" -17 MSComm_M1_OnComm EjectCardFront");
    EjectCardFront();
}

void Tickets::Timer25_Timer() {
    Station& s = station();
    Timer25().setEnabled(false);
    if (!s.screen()["Lab_ID"].caption().empty() || !MSComm_M1().isOpen()) return;
    if (!cardInSlot()) return;
    if (!s.settings().gIs206Sensor) {
        s.state().gM1Busy = false;
        debug(" -201 MSComm_M1_OnComm EjectCardFront");
        EjectCardFront();
        return;
    }
    for (int i = 0; i < 11; ++i) {
        s.Delay(0.1);
        s.loop().processEvents();
    }
    if (!s.screen()["Lab_ID"].caption().empty()) return;
    s.state().gM1Busy = false;
    debug(" -18 MSComm_M1_OnComm EjectCardFront");
    EjectCardFront();
}

}  // namespace ps
