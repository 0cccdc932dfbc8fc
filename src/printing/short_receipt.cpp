// The short payment receipt, one routine per kind of printer: the label printer's library, the
// serial receipt printer (ESC/POS) and the machine's own printer chosen by its device name.
#include <string_view>

#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "printing/printing.h"
#include "station/station.h"

namespace ps {

namespace {

// The error number of a printer library or printer that cannot be used.
constexpr int kErrNoPrinter = 482;  // printer error

std::string DateNoZeros(const DateTime& t, std::string_view between) {
    return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
           std::string(between) + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
           std::to_string(t.second);
}

// The label job frame's set-up of the short receipt and its fixed commands.
constexpr int kLabelSetup[6] = {60, 7, 2, 1, 0, 0};
constexpr std::string_view kLabelStart[] = {"^W60", "^E26", "^AD", "^P1", "^D1", "^L"};

// The serial slip: what stands before and after the value of each write.
enum class SlipValue { None, ParkName, DateTime, Amount };
struct SlipWrite {
    std::string_view before;
    SlipValue value;
    std::string_view after;
};
constexpr SlipWrite kComSlip[] = {
    {"　　", SlipValue::ParkName, "\n"},
    {" ", SlipValue::DateTime, "\n"},
    {"　　  繳費收據\n", SlipValue::None, ""},
    {"\n\n", SlipValue::None, ""},
    {"  已繳金額：", SlipValue::Amount, " 元\n\n\n"},
    {"　　謝謝您的光臨\n", SlipValue::None, ""},
    {"　　祝您行車平安\n\n\n", SlipValue::None, ""},
};

// The machine printer's receipt: font size, start in twips from the margin (-1: the margin).
struct PageLine {
    double size;
    int x;
    std::string_view before;
    SlipValue value;
    std::string_view after;
};
constexpr PageLine kPageReceipt[] = {
    {18, -1, "", SlipValue::ParkName, "\r\n"},
    {12, 100, "", SlipValue::DateTime, "\r\n"},
    {14, 200, "繳費收據\r\n", SlipValue::None, ""},
    {14, 200, "已繳金額：", SlipValue::Amount, " 元\r\n\r\n"},
    {14, 200, "謝謝您的光臨\r\n", SlipValue::None, ""},
    {14, 200, "祝您行車平安\r\n", SlipValue::None, ""},
    {14, -1, " \r\n", SlipValue::None, ""},
    {14, -1, " \r\n", SlipValue::None, ""},
    {14, -1, " \r\n", SlipValue::None, ""},
};

}  // namespace

void Printing::SetPrinter(const std::string& amountText) {
    LabelPrinter& lp = station().platform().labelPrinter();
    if (!lp.fitted()) {
        station().WrErrLog(kErrNoPrinter, "SetPrinter", " " + lp.whyNotFitted());
        return;
    }
    if (lp.isready() == 0) {
        station().screen()["Lab_Message"].setCaption("印表機錯誤..無法列印收據..");
        return;
    }
    const Settings& cfg = station().settings();
    if (cfg.gOpenPrinter == 0) return;
    const std::string amount = fromOutside(amountText, "SetPrinter");
    lp.setbaudrate(9600);
    lp.openport(std::to_string(cfg.gPrinterCom));
    // Once the port is open it is closed again whatever happens to the job.
    const ScopeExit closeAtEnd([&lp] { lp.closeport(); });
    const auto& s = kLabelSetup;
    lp.setup(s[0], s[1], s[2], s[3], s[4], s[5]);
    for (std::string_view c : kLabelStart) lp.sendcommand(std::string(c));
    lp.sendcommand("Y22,54,001");
    lp.sendcommand("AC,112,201,1,1,0,0," + DateNoZeros(station().loop().now(), "  "));
    lp.sendcommand("AH,105,274,1,1,0,0," + amount);
    lp.ecTextOutR(90, 153, 48, "標楷體", cfg.gParkName, 0, 70, 0);
    lp.ecTextOutR(280, 291, 62, "標楷體", "元", 0, 70, 0);
    lp.ecTextOutR(15, 409, 32, "標楷體", " 謝謝您的光臨 祝您行車平安", 0, 70, 0);
    lp.sendcommand("E");
}

bool Printing::ComPrinter(const std::string& amountText) {
    const Settings& cfg = station().settings();
    if (cfg.gOpenPrinter == 0) return true;
    const std::string amount = fromOutside(amountText, "ComPrinter");
    if (!receiptPrinterPort()) return false;
    if (!writePrinter("\x1D\x21\x11")) return false;
    for (const SlipWrite& w : kComSlip) {
        std::string text(w.before);
        switch (w.value) {
            case SlipValue::ParkName:
                text += cfg.gParkName;
                break;
            case SlipValue::DateTime:
                text += DateNoZeros(station().loop().now(), " ");
                break;
            case SlipValue::Amount:
                text += amount;
                break;
            case SlipValue::None:
                break;
        }
        text += w.after;
        if (!writePrinter(big5(text))) return false;
    }
    if (!writePrinter(std::string_view("\x1D\x56\x00", 3))) return false;
    station().Delay(0.2);
    // The paper-sensor status; the answer comes to MSComm2_OnComm.
    return writePrinter("\x10\x04\x04");
}

void Printing::NorPrinter(const std::string& amountText) {
    const Settings& cfg = station().settings();
    if (cfg.gOpenPrinter == 0) return;
    const std::string amount = fromOutside(amountText, "NorPrinter");
    SystemPrinter& p = station().platform().systemPrinter();
    SelectPrinter(cfg.gNormalPrinterName);
    auto fail = [&](const std::string& step) {
        station().WrErrLog(kErrNoPrinter, "NorPrinter",
                           " " + step + " failed on printer " + QuotedOutside(p.currentPrinter()));
    };
    if (!p.setFont("標楷體")) return fail("font");
    for (const PageLine& l : kPageReceipt) {
        std::string text(l.before);
        if (l.value == SlipValue::ParkName) text += cfg.gParkName;
        if (l.value == SlipValue::DateTime) text += DateNoZeros(station().loop().now(), " ");
        if (l.value == SlipValue::Amount) text += amount;
        text += l.after;
        if (!p.setFontSize(l.size)) return fail("font size");
        if (l.x >= 0 && !p.setCurrentX(l.x)) return fail("position");
        if (!p.printLine(text)) return fail("print");
    }
    if (!p.endDoc()) return fail("end of document");
}

bool Printing::SelectPrinter(const std::string& deviceName) {
    SystemPrinter& p = station().platform().systemPrinter();
    for (const std::string& name : p.printers()) {
        if (name == deviceName) return p.setCurrentPrinter(name);
        station().loop().processEvents();
    }
    return false;
}

}  // namespace ps
