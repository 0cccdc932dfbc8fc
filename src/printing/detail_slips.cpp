// The detail slips of fee and monthly-rent payments and the site inspection sheet, printed on
// the e-invoice printer line by line.
#include <cctype>

#include "einvoice/einvoice.h"
#include "printing/printing.h"
#include "printing/thermal_document.h"
#include "station/payment_logs.h"
#include "station/station.h"

namespace ps {

namespace {

// Values of the slips.
enum SlipValue { kTime, kPark, kCode, kItem, kMoney, kMode, kTotal, kPaid };

// An empty row with no value; every table here uses it for spacing.
constexpr ThermalLine kBlankLine{""};
// Last row of every table in this file, so PrintThermalLines reaches it only after all other rows.
constexpr ThermalLine kEnd{"", -1, 5, 1};

// A row with a second member names the SlipValue whose entry in the caller's values array goes on
// that line after the label. This slip names no kTotal or kPaid.
constexpr ThermalLine kFeeSlip[] = {
    kBlankLine,
    kBlankLine,
    {"    費 用 制 交 易 明 細"},
    {"------------------------"},
    kBlankLine,
    {"繳費時間：", kTime},
    kBlankLine,
    {"繳費場站：", kPark},
    kBlankLine,
    {"繳費代碼：", kCode},
    kBlankLine,
    {"繳費項目：", kItem},
    kBlankLine,
    {"繳費金額：", kMoney},
    kBlankLine,
    {"繳費模式：", kMode},
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,  // fifteen empty lines
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kEnd,
};

// The same layout, but the item line is fixed text, so kItem is never named or filled. It adds
// lines for the total due and the amount paid so far.
constexpr ThermalLine kMemberSlip[] = {
    kBlankLine,
    kBlankLine,
    {"    月 租 制 交 易 明 細"},
    {"------------------------"},
    kBlankLine,
    {"繳費時間：", kTime},
    kBlankLine,
    {"繳費場站：", kPark},
    kBlankLine,
    {"繳費代碼：", kCode},
    kBlankLine,
    {"繳費項目：月租金"},
    kBlankLine,
    {"應繳費總金額：", kTotal},
    kBlankLine,
    {"本次繳費金額：", kMoney},
    kBlankLine,
    {"累計已繳金額：", kPaid},
    kBlankLine,
    {"繳費模式：", kMode},
    kBlankLine,
    kBlankLine,
    kBlankLine,
    kEnd,
};

// Values of the inspection sheet.
enum SheetValue { kSheetPark, kSheetTitle, kSheetTime, kSheetIdentity };

// Printed before the bar code; kSheetEnd follows it.
constexpr ThermalLine kSheetTop[] = {
    kBlankLine,
    kBlankLine,
    {"    ", kSheetTitle},
    kBlankLine,
    kBlankLine,
    {"巡檢時間：", kSheetTime},
    kBlankLine,
    {"繳費場站：", kSheetPark},
    kBlankLine,
    kBlankLine,
    kBlankLine,
    {"", kSheetIdentity},
    kBlankLine,
    kBlankLine,
};
constexpr ThermalLine kSheetEnd[] = {kBlankLine, kBlankLine, kBlankLine, kBlankLine, kEnd};

// Each byte goes through unsigned char because std::toupper is undefined for negative char values,
// which Big5 or UTF-8 bytes would be on a signed char. For example, "ab1" becomes "AB1".
std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Always returns 0. With no e-invoice port set (0), nothing is printed and no printer status is
// read.
int16_t Printing::PrintCostRec(std::string payCode, std::string amount, std::string payMode) {
    const int16_t port = station().settings().gEInvoiceCom;
    if (port == 0) return 0;
    // Sized to the eight SlipValue members; entries the fee slip does not name stay empty.
    std::string values[8];
    values[kTime] = PaymentLogTime(station().loop().now());
    values[kPark] = station().settings().gParkName;
    values[kCode] = fromOutside(payCode, "PrintCostRec");
    // The item text is read from the screen's Label8 tag at print time.
    values[kItem] = fromOutside(station().screen()["Label8"].tag(), "PrintCostRec");
    values[kMoney] = fromOutside(amount, "PrintCostRec");
    values[kMode] = payMode;
    auto printer = station().platform().createEInvoicePrinter();
    if (printer) printer->ElcInvCutType(port, 1);
    PrintThermalLines(printer.get(), port, kFeeSlip, values);
    // Released first: the status read opens the printer's port itself.
    printer.reset();
    station().eInvoice().CheckWPT810State();
    return 0;
}

// The same steps as PrintCostRec, except that the time is formatted here rather than by
// PaymentLogTime, and there are two more amounts.
int16_t Printing::PrintMemberPayRec(std::string payCode, std::string amount, std::string payMode,
                                    std::string totalDue, std::string paidAll) {
    const int16_t port = station().settings().gEInvoiceCom;
    if (port == 0) return 0;
    std::string values[8];
    values[kTime] = station().loop().now().format("yyyy/MM/dd HH:mm:ss");
    values[kPark] = station().settings().gParkName;
    values[kCode] = fromOutside(payCode, "PrintMemberPayRec");
    values[kMoney] = fromOutside(amount, "PrintMemberPayRec");
    values[kMode] = payMode;
    values[kTotal] = fromOutside(totalDue, "PrintMemberPayRec");
    values[kPaid] = fromOutside(paidAll, "PrintMemberPayRec");
    auto printer = station().platform().createEInvoicePrinter();
    if (printer) printer->ElcInvCutType(port, 1);
    PrintThermalLines(printer.get(), port, kMemberSlip, values);
    printer.reset();
    station().eInvoice().CheckWPT810State();
    return 0;
}

// The port comes from ThermalPort rather than gEInvoiceCom. That is why the status read at the end
// is guarded by gEInvoiceCom being set.
void Printing::PrintSignin() {
    const int16_t port = ThermalPort();
    if (port == 0) return;
    const Settings& cfg = station().settings();
    // The station ID, a space and the 14-digit clock reading, all uppercased: a station "ab1"
    // gives "AB1 " followed by the digits.
    auto identity = [&] {
        return Upper(cfg.gStationID + " " + station().loop().now().format("yyyyMMddHHmmss"));
    };
    // Sized to the four SheetValue members.
    std::string values[4];
    values[kSheetPark] = cfg.gParkName;
    values[kSheetTitle] = cfg.gParkName + " 場地巡檢單";
    values[kSheetTime] = PaymentLogTime(station().loop().now());
    values[kSheetIdentity] = identity();
    // With no printer, the cut and bar code are skipped, but both tables are still passed on with
    // a null pointer.
    auto printer = station().platform().createEInvoicePrinter();
    if (printer) printer->ElcInvCutType(port, 1);
    PrintThermalLines(printer.get(), port, kSheetTop, values);
    // The bar code is built again from the clock as it reads now.
    if (printer) printer->Print_BarCode2(port, identity());
    PrintThermalLines(printer.get(), port, kSheetEnd, values);
    printer.reset();
    if (cfg.gEInvoiceCom != 0) station().eInvoice().CheckWPT810State();
}

}  // namespace ps
