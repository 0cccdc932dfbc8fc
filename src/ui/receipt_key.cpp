// The receipt key: the minus key while the receipt offer is open prints the short receipt or
// asks the server for the full one, and closes the payment frame.
#include "core/conversions.h"
#include "core/outside_text.h"
#include "einvoice/einvoice.h"
#include "printing/printing.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

void CustomerInterface::ReceiptKey() {
    Station& s = station();
    State& st = state();
    const std::string amount = ctl("Lab_Pay").caption();
    // Each step on its own: a failing print or send still lets the frame close.
    if (settings().gPrintMode == 1) {
        s.guard("Form_KeyDown ReceiptKey", [&] {
            if (!s.printing().PrintShortReceipt(amount))
                s.WrErrLog(8018, "Form_KeyDown ComPrinter", " Port not open");
        });
    } else if (Val(amount) != 0) {
        st.gOldInvoice = {amount, ""};
        SendAddInvoicePro(amount);
    }
    EndEInvoicePanel();
    st.gAskReceipt = false;
}

void CustomerInterface::SendAddInvoicePro(const std::string& amount) {
    Station& s = station();
    ServerLink& server = s.server();
    if (server.Winsock1().state() != kSockConnected) return;
    // The server files the receipt under the car's entry time: an entry time that is no date
    // asks for nothing rather than for a receipt filed under junk.
    const std::string& logIn = state().gLogInTime;
    const auto entry = ParseDateTimeText(logIn);
    if (!entry) {
        const std::string why =
            " receipt not asked, entry time is no date: " + QuotedOutside(logIn);
        s.AddList3Debug(" -1 Form_KeyDown ReceiptKey" + why);
        s.WrErrLog(-1, "Form_KeyDown ReceiptKey", why);
        return;
    }
    server.SendServerText(server.Winsock1(), "AddInvoice_Pro?" +
                                                 std::to_string(settings().gMachineID) + "?" +
                                                 NumberText(Val(amount)) + "?" +
                                                 entry->format("yyyy/MM/dd HH:mm:ss") + "?OK");
}

void CustomerInterface::EndEInvoicePanel() {
    ShowFrame2(false);
    ctl("Picture2").setVisible(true);
    station().eInvoice().Timer6().setEnabled(false);
}

}  // namespace ps
