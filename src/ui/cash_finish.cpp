#include "ui/cash_finish.h"

#include <string>

#include "cash/cash.h"
#include "core/outside_text.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

bool CustomerInterface::SpaceAdjustSubmit() {
    Screen& screen = station().screen();
    Control& title = screen["Lab_Title"];
    if (title.caption() != kSpaceAdjustTitle) return false;
    // The mode is over from here on, whether or not the counts reach the server.
    title.setCaption(screen["frmMain"].caption());
    const std::string message = "PayChangeCarSpace?" + screen["Label58"].caption() + "?" +
                                screen["Label59"].caption() + "?OK";
    ServerLink& server = station().server();
    if (!server.ReconnectBeforeSend(server.Winsock1(), 1.0) ||
        !server.SendServerText(server.Winsock1(), message)) {
        // The operator's counts are not kept for later: leave a trace of what was lost.
        station().AddList3Debug(" -1 SpaceAdjustSubmit " + EscapedOutside(message) + " not sent");
        station().WrErrLog(-1, "SpaceAdjustSubmit",
                           " " + EscapedOutside(message) + " not sent: link down");
    }
    return true;
}

bool CustomerInterface::CashFinish() {
    Station& st = station();
    State& state = st.state();
    if (!state.gIsPaying) return false;
    // Within the hold-off after a credit the coin may still be on its way: Enter is ignored.
    if (!state.gPaySession || state.gCoinHoldOff > 0) return true;

    CloseCashPayment("CashFinish");
    return true;
}

void CustomerInterface::CloseCashPayment(std::string_view handler) {
    Station& st = station();
    const std::string h(handler);
    // Each step handles its own failure; the report at the end must still go out.
    st.guard(h, [&] {
        ShowTouchCodeEntry();
        ShowCardPrompt();
    });
    st.guard(h, [&] {
        st.ipass().Timer18().setEnabled(false);
        st.easyCard().Timer_SearchEM().setEnabled(false);
    });
    StopCashIntake(handler);
    st.guard(h, [&] { st.reporting().SendPayInfoCash(); });
}

void CustomerInterface::StopCashIntake(std::string_view handler, AcceptanceWalk off) {
    Station& st = station();
    const std::string h(handler);
    st.guard(h, [&] {
        st.cash().Timer2().setEnabled(false);
        if (st.cash().MSComm15().isOpen()) st.cash().Timer13().setEnabled(true);
    });
    st.guard(h, [&] { st.cash().CloseCoinAndPaper(off); });
}

}  // namespace ps
