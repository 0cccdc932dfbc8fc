// The closing report the server sends with "PrintCheckData": its fields printed under fixed
// labels, on the e-invoice printer or on the machine's report printer.
#include <string_view>

#include "printing/printing.h"
#include "printing/thermal_document.h"
#include "station/station.h"

namespace ps {

namespace {

constexpr std::string_view kReportPrinter = "Prowill 32xx Series";
constexpr std::string_view kEverydayPrinter = "Epson AL-2600";
constexpr std::string_view kTitle = "關帳收費統計";
// A pay station without coin-stock data sends exactly this.
constexpr std::string_view kNoCoinStock = "，，";

struct ReportLine {
    std::string_view label;
    size_t field;
    bool coinStock;  // left out when the field is exactly kNoCoinStock
};

// The data lines in print order (field 20 is never printed).
constexpr ReportLine kReportLines[] = {
    {"關帳時間： ", 15, false},          {"開始序號： ", 1, false},
    {"開始時間： ", 2, false},           {"結束序號： ", 3, false},
    {"結束時間： ", 4, false},           {"正常筆數： ", 5, false},
    {"繳費金額： ", 6, false},           {"未離筆數： ", 7, false},
    {"未離已繳金額： ", 8, false},       {"總收金額： ", 9, false},
    {"關帳模式： ", 10, false},          {"硬幣進錢管： ", 11, false},
    {"硬幣進錢盒： ", 12, false},        {"紙鈔金額： ", 13, false},
    {"硬幣找零： ", 14, false},          {"折扣時數： ", 16, false},
    {"折扣金額： ", 19, false},          {"補充硬幣進錢管： ", 17, false},
    {"補充硬幣進錢盒： ", 18, false},    {"第一繳費站硬幣存量： ", 21, true},
    {"第二繳費站硬幣存量： ", 22, true}, {"第三繳費站硬幣存量： ", 23, true},
    {"第四繳費站硬幣存量： ", 24, true},
};

}  // namespace

// The printed data lines of a record: label and field; a missing field leaves its line out.
static std::vector<std::string> ReportDataLines(const std::vector<std::string>& f) {
    std::vector<std::string> out;
    for (const ReportLine& l : kReportLines) {
        if (l.field >= f.size()) continue;
        if (l.coinStock && f[l.field] == kNoCoinStock) continue;
        out.push_back(std::string(l.label) + f[l.field]);
    }
    return out;
}

void Printing::E_ComPrintFinal(std::string record) {
    const int16_t port = ThermalPort();
    if (port == 0) return;
    const auto fields = SplitFields(fromOutside(record, "E_ComPrintFinal"));
    auto printer = station().platform().createEInvoicePrinter();
    if (!printer) return;
    printer->ElcInvCutType(port, 1);
    printer->ElcInvText(port, 1, 0, "  " + station().settings().gParkName);
    printer->ElcInvText(port, 1, 0, "  " + std::string(kTitle));
    printer->ElcInvText(port, 1, 0, "");
    for (const std::string& line : ReportDataLines(fields))
        printer->ElcInvText(port, 1, 0, "  " + line);
    for (int i = 0; i < 4; ++i) printer->ElcInvText(port, 1, 0, "");
    printer->ElcInvText(port, 5, 1, "");
}

void Printing::N_ComPrintFinal(std::string record) {
    SelectPrinter(std::string(kReportPrinter));
    const auto fields = SplitFields(fromOutside(record, "N_ComPrintFinal"));
    SystemPrinter& p = station().platform().systemPrinter();
    // Every step is tried whatever the one before did.
    p.setFont("新細明體");
    p.setFontSize(11);
    p.setCurrentX(800);
    p.printLine(station().settings().gParkName);
    std::vector<std::string> lines{std::string(kTitle)};
    for (std::string& l : ReportDataLines(fields)) lines.push_back(std::move(l));
    for (const std::string& line : lines) {
        p.setFontSize(2);
        p.printLine("\r\n");
        p.setFontSize(11);
        p.printLine(line);
    }
    p.endDoc();
    Timer28().setEnabled(true);
}

void Printing::Timer28_Timer() {
    Timer28().setEnabled(false);
    SelectPrinter(std::string(kEverydayPrinter));
}

}  // namespace ps
