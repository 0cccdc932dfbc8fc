// The automatic ticket search: while the station is idle a ticket held against the contactless
// reader is read every few seconds and its fee asked once; and the reader's keep-alive, which
// asks it for a card once a minute.
#include <array>

#include "platform/contactless_ticket_reader.h"
#include "platform/platform.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/caption_text.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {

void Tickets::EnableTimer30() {
    // Setting the same interval again would restart a running search every heartbeat, and a
    // heartbeat as long as the search's interval would keep it from ever reading.
    if (Timer30().enabled()) {
        if (Timer30().interval() != 5000) Timer30().setInterval(5000);
    } else {
        Timer30().setEnabled(true);
    }
}

void Tickets::Timer30_Timer() {
    Station& s = station();
    Screen& screen = s.screen();
    State& st = s.state();
    // Nothing is read while a paid message is shown: that ticket has just been paid.
    if (screen["Lab_Message"].caption().find("繳清") != std::string::npos) return;
    if (screen["Frame2"].visible()) {
        Timer30().setInterval(5000);
        return;
    }
    Timer30().setInterval(3000);
    auto read = [&] {
        st.gPayCode.clear();
        st.gPayCode = ReadTicketCard2();
        screen["Lab_InPut"].setCaption(st.gPayCode);
        screen["Lab_ID"].setCaption(screen["Lab_InPut"].caption());
        screen["Label_ID_Temp"].setCaption(screen["Lab_ID"].caption());
    };
    st.gPayCode.clear();
    st.gPayCode = ReadTicketCard2();
    if (st.gPayCode.empty()) {
        s.loop().processEvents();
        return;
    }
    Timer30().setEnabled(false);
    Timer30().setInterval(5000);
    // The query carries this read's id and data, whatever the wait below does to the captions.
    std::string id = TrimBlanks(st.gPayCode);
    std::string cardTime = screen["Lab_CardTime"].caption();
    screen["Lab_InPut"].setCaption(st.gPayCode);
    screen["Lab_ID"].setCaption(screen["Lab_InPut"].caption());
    screen["Label_ID_Temp"].setCaption(screen["Lab_ID"].caption());
    ServerLink& server = s.server();
    if (!winsock1Up()) server.ReconnectBeforeSend(server.Winsock1(), 1.0);
    if (winsock1Up()) {
        if (screen["Lab_ID"].caption().empty() && st.gPayCode.empty()) {
            // The wait returned the station to idle: the ticket is read again.
            read();
            id = TrimBlanks(st.gPayCode);
            cardTime = screen["Lab_CardTime"].caption();
            if (!id.empty() && screen["Lab_ID"].caption().empty())
                screen["Lab_ID"].setCaption(st.gPayCode);
        }
        if (!id.empty()) {
            SendPayMoneyMifare(id, cardTime);
        } else {
            Timer30().setEnabled(true);
        }
    } else {
        s.ui().ShowMessage(std::string(texts::kLinkError));
        st.gPayCode.clear();
        debug(" - 主機連線有錯誤");
        if (Timer30().enabled()) {
            Timer30().setInterval(5000);
        } else {
            Timer30().setEnabled(true);
        }
    }
    s.loop().processEvents();
}

void Tickets::Timer_680B_Timer() {
    Station& s = station();
    SerialPort& slot = MSComm_M1();
    if (!slot.isOpen() || slot.cd()) return;
    std::array<char, kCardLibraryBufferSize + 1> serial{};
    const int32_t r = reader().E680_Request_CardSN(serial.data());
    if (s.state().mDebugMode) {
        s.screen()["Label25"].setCaption(r == 1 ? std::string(serial.data()).substr(0, 8) : "");
    }
}

}  // namespace ps
