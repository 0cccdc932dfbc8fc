// The e-invoice panel of the payment frame: the carrier line and its check, the donate, yes and no
// buttons, the service shortcuts, the hidden test print and the panel's wait (Timer6).
#include "core/conversions.h"
#include "einvoice/einvoice.h"
#include "einvoice/test_invoice.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"
#include "ui/screen.h"

namespace ps {

namespace {

// Label93_Click prints the test invoice only when Lab_InPut equals this exactly.
constexpr std::string_view kTestCode = "8497";
constexpr std::string_view kHostDown = "主機連結失敗\r\n請聯繫服務人員";
// The service shortcuts' sample carriers.
constexpr std::string_view kSampleCert = "AB12345678901234";
// Each sample passes its own check in Label89_Change (IsCertificateCarrier, IsMobileCarrier), so
// the line keeps it.
constexpr std::string_view kSampleMobile = "/AB12CD3";

bool IsMobileCarrierChar(char c) {
    // ASCII only, so a lowercase letter makes the carrier invalid.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool IsMobileCarrier(std::string_view t) {
    // Example "/AB12CD3": eight bytes, a slash, then seven digits, capitals, '+', '-' or '.'.
    return t.size() == 8 && t[0] == '/' && std::all_of(t.begin() + 1, t.end(), IsMobileCarrierChar);
}

bool IsCertificateCarrier(std::string_view t) {
    // Sixteen bytes: two capitals, then fourteen digits judged by IsAllDigits. The size test comes
    // first, so t[1] and substr(2) stay in range.
    return t.size() == 16 && t[0] >= 'A' && t[0] <= 'Z' && t[1] >= 'A' && t[1] <= 'Z' &&
           IsAllDigits(t.substr(2));
}

std::string InvoicePeriod(const DateTime& now) {
    // Even months round down to the odd month before them. June 2024 gives month 5 and year 113,
    // so "11305". October gives "11309", and November gives "11311".
    const int month = now.month % 2 == 1 ? now.month : now.month - 1;
    return std::to_string(now.year - 1911) + (month < 10 ? "0" : "") + std::to_string(month);
}

bool ModeTakesInvoice(std::string_view mode, uint8_t enMemberPrintInvoice) {
    // Monthly mode takes an invoice only with the member setting at 1. Any other nonempty mode
    // except the fee mode takes one.
    if (mode == texts::kMonthlyMode) return enMemberPrintInvoice == 1;
    return mode != texts::kFeeMode && !mode.empty();
}

std::string CarrierType(std::string_view carrier) {
    // Chosen by length alone. This relies on Label89_Change, which erases any caption that is not
    // a valid carrier.
    if (carrier.size() == 8) return "3J0002";
    if (carrier.size() == 16) return "CQ0001";
    return "";
}

// Only a carrier in its own form stays on the line: anything else is erased at once, so no
// stray character reaches the server's request.
void EInvoice::Label89_Change() {
    Control& line = station().screen()["Label89"];
    const std::string t = line.caption();
    if (t.empty()) return;
    State& st = station().state();
    if (IsMobileCarrier(t)) {
        // A valid carrier restarts the panel's countdown and replaces the other kind, so only one
        // carrier is kept.
        st.gBillTimeLeft = station().settings().gSetBillTime;
        mCarrierMobile = t;
        mCarrierCert.clear();
    } else if (IsCertificateCarrier(t)) {
        mCarrierMobile.clear();
        mCarrierCert = t;
        st.gBillTimeLeft = station().settings().gSetBillTime;
    } else {
        // The stored carrier members keep whatever they held before.
        line.setCaption("");
    }
}

void EInvoice::Label87_Click() {
    const Settings& s = station().settings();
    if (s.gDisableDonate == 1) return;
    Screen& screen = station().screen();
    ServerLink& server = station().server();
    // The donation always goes to the central server, also where a second host takes the
    // confirm key's requests.
    const bool sent = server.ReconnectBeforeSend(server.Winsock1(), 1.0);
    if (sent) {
        const std::string carrier = screen["Label89"].caption();
        const std::string type = CarrierType(carrier);
        // Fields are joined by "?": machine id, the Label30 amount, Label_ID_Temp, an empty field,
        // the carrier type, the carrier only when its type is known, then fixed "1", "N" and "OK".
        server.SendServerText(server.Winsock1(),
                              "Add_EInvoice?" + std::to_string(s.gMachineID) + "?" +
                                  NumberText(Val(screen["Label30"].caption())) + "?" +
                                  screen["Label_ID_Temp"].caption() + "??" + type + "?" +
                                  (type.empty() ? "" : carrier) + "?1?N?OK");
    }
    // The panel ends whether the request went out or not.
    station().ui().EndEInvoicePanel();
    // After the panel's end, whose idle prompt would otherwise cover it.
    if (!sent) screen["frm_Touch.Lab_Msg"].setCaption(std::string(kHostDown));
}

void EInvoice::Label90_Click() {
    Screen& screen = station().screen();
    // Restarts the countdown, hides Picture7 and shows frm_Touch with its Label65 caption set.
    station().state().gBillTimeLeft = station().settings().gSetBillTime;
    screen["Picture7"].setVisible(false);
    screen["frm_Touch"].setVisible(true);
    screen["frm_Touch.Label65"].setCaption("列印");
}

void EInvoice::Label91_Click() {
    station().ui().Send_Main_Keydown(13);
}

void EInvoice::Label26_Click() {
    // Only in debug mode. The caption set here goes through Label89_Change like typed text.
    if (station().state().mDebugMode)
        station().screen()["Label89"].setCaption(std::string(kSampleCert));
}

void EInvoice::Label86_DblClick() {
    if (station().state().mDebugMode)
        station().screen()["Label89"].setCaption(std::string(kSampleMobile));
}

int16_t EInvoice::PrintTestEInvoice() {
    const TestInvoice& t = kTestInvoice;
    // Goes through PrintEInvoice, so the form and duplicate checks apply. CheckEInvoiceDuplicate
    // lets the test number through every time.
    return PrintEInvoice(InvoicePeriod(station().loop().now()), std::string(t.number),
                         std::string(t.randomCode), std::string(t.sellerTaxNumber),
                         std::string(t.buyerTaxNumber), t.amount, std::string(t.companyInfo));
}

void EInvoice::Label93_Click() {
    Screen& screen = station().screen();
    if (screen["Lab_InPut"].caption() != kTestCode) return;
    // Both input lines are cleared before printing, so the code does not stay on screen.
    screen["Lab_InPut"].setCaption("");
    screen["Lab_OBO_Input"].setCaption("");
    PrintTestEInvoice();
}

// Each tick takes one step off the countdown, or acts once it reaches zero.
void EInvoice::Timer6_Timer() {
    Station& st = station();
    Screen& screen = st.screen();
    const Settings& s = st.settings();
    State& state = st.state();
    CustomerInterface& ui = st.ui();
    const std::string mode = screen["Lab_Mode"].caption();
    if (mode == texts::kFeeMode || (mode == texts::kMonthlyMode && s.gEnMemberPrintInvoice == 0)) {
        ui.EndEInvoicePanel();
        return;
    }
    if (state.gBillTimeLeft > 0) {
        --state.gBillTimeLeft;
        screen["Label27"].setCaption(std::to_string(state.gBillTimeLeft));
        return;
    }
    Control& taxNumber = screen["Label29"];
    // Partial means a tax number that is not empty but not eight characters long.
    const bool partial = !taxNumber.caption().empty() && taxNumber.caption().size() != 8;
    // The first expiry with a partial number grants one more period and starts Timer26. The next
    // expiry, with mInvoiceDone at 1, erases the number.
    if (partial && ui.mInvoiceDone == 0) {
        // One more period for an unfinished tax number, with the length hint blinking.
        state.gBillTimeLeft = s.gSetBillTime;
        ui.mInvoiceDone = 1;
        ui.mInvBlinkCount = 0;
        ui.Timer26().setEnabled(true);
        return;
    }
    if (partial) taxNumber.setCaption("");
    const std::string amount = screen["Label30"].caption();
    // A forced print needs a nonzero amount and gEnForcePrint at 1. With no e-invoice port, or
    // with gPrinterCom set, the amount and tax number are saved in gOldInvoice for
    // SendAddInvoicePro. Otherwise Enter goes to the main window.
    if (Val(amount) != 0 && s.gEnForcePrint == 1) {
        if (s.gEInvoiceCom == 0 || s.gPrinterCom != 0) {
            state.gOldInvoice = {amount, taxNumber.caption()};
            ui.SendAddInvoicePro(amount);
        } else {
            ui.Send_Main_Keydown(13);
        }
    }
    ui.EndEInvoicePanel();
}

}  // namespace ps
