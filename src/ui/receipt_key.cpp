// The receipt key: the minus key while the receipt offer is open prints the short receipt or
// asks the server for the full one, and closes the payment frame.
#include "core/conversions.h"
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
    } else if (const double value = Val(amount); value != 0) {
        st.gOldInvoice = {amount, ""};
        auto& server = s.server();
        const auto entry = ParseDateTimeText(st.gLogInTime);
        if (server.Winsock1().state() == kSockConnected && entry) {
            server.SendServerText(server.Winsock1(),
                                  "AddInvoice_Pro?" + std::to_string(settings().gMachineID) + "?" +
                                      NumberText(value) + "?" +
                                      entry->format("yyyy/MM/dd HH:mm:ss") + "?OK");
        }
    }
    ShowFrame2(false);
    ctl("Picture2").setVisible(true);
    s.eInvoice().Timer6().setEnabled(false);
    st.gAskReceipt = false;
}

}  // namespace ps
