// Enter on the e-invoice panel: the e-invoice request to the central server or the second host,
// or the full-receipt request where a paper receipt is the invoice.
#include "core/conversions.h"
#include "einvoice/einvoice.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/screen.h"

namespace ps {

namespace {

constexpr std::string_view kNoTaxNumber = "00000000";
constexpr std::string_view kBadTaxNumber = "統編錯誤，請重新輸入";
constexpr std::string_view kCentralDown = "主機連結失敗\r\n請聯繫服務人員";
constexpr std::string_view kSecondHostDown = "第二字軌主機連結失敗\r\n請聯繫服務人員";

}  // namespace

void CustomerInterface::ConfirmEInvoice() {
    const Settings& s = settings();
    Control& number = ctl("Label29");
    const std::string amount = ctl("Label30").caption();
    auto closing = [&] {
        ctl("Picture2").setVisible(true);
        station().eInvoice().Timer6().setEnabled(false);
        ctl("Lab_InPut").setCaption("");
        ctl("Lab_OBO_Input").setCaption("");
    };
    if (Val(amount) == 0) return closing();
    if (!number.caption().empty() && number.caption().size() != 8) {
        // A partial number: the length hint blinks and the window starts again.
        mInvBlinkCount = 0;
        timer26_->setEnabled(true);
        state().gBillTimeLeft = s.gSetBillTime;
        return;
    }
    ctl("Label85").setCaption("");
    timer26_->setEnabled(false);
    mInvBlinkCount = 0;

    if (s.gEInvoiceCom == 0 || s.gPrinterCom != 0) {
        // The paper receipt is the invoice: the number is kept as keyed.
        state().gOldInvoice = {amount, number.caption()};
        SendAddInvoicePro(amount);
        ShowFrame2(false);
        return closing();
    }
    ServerLink& server = station().server();
    const bool secondHost = !s.gEInvoiceIP.empty();
    TcpSocket& link = secondHost ? server.Winsock4() : server.Winsock1();
    if (!server.ReconnectBeforeSend(link, 1.0)) {
        ShowFrame2(false);
        // After the frame's end, whose idle prompt would otherwise cover it.
        ctl("frm_Touch.Lab_Msg")
            .setCaption(std::string(secondHost ? kSecondHostDown : kCentralDown));
        return closing();
    }
    // Read after the wait: keys inside it may have changed the number and the carrier.
    if (number.caption() == kNoTaxNumber) number.setCaption("");
    const std::string taxNumber = number.caption();
    if (!taxNumber.empty() && !CheckTaxIdNumber(taxNumber)) {
        ctl("frm_Touch.Lab_Msg").setCaption(std::string(kBadTaxNumber));
        number.setCaption("");
        return;
    }
    std::string carrier = ctl("Label89").caption();
    if (!IsMobileCarrier(carrier) && !IsCertificateCarrier(carrier)) carrier.clear();
    const std::string type = CarrierType(carrier);
    const std::string printFlag = !carrier.empty() && taxNumber.empty() ? "N" : "Y";
    server.SendServerText(link, "Add_EInvoice?" + std::to_string(s.gMachineID) + "?" +
                                    NumberText(Val(amount)) + "?" + ctl("Label_ID_Temp").caption() +
                                    "?" + taxNumber + "?" + type + "?" + carrier + "?0?" +
                                    printFlag + "?OK");
    ShowFrame2(false);
    closing();
}

}  // namespace ps
