// The server's e-invoice commands: each reads its job fields, prints through the e-invoice work and
// answers on the link the command came in on.
#include "einvoice/einvoice.h"

#include <cmath>
#include <limits>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/text_file.h"
#include "printing/printing.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/screen.h"

namespace ps {

namespace {

// qrKey reads this file under station().path, and only its first line holds the key.
constexpr std::string_view kQrKeyFile = "EInvoiceQR.key";
// Hex digits, not bytes: the key is 16 bytes.
constexpr size_t kQrKeyDigits = 32;
// The error number of an amount or a count that is no number the station can print.
constexpr int kErrBadNumber = 6;  // overflow

// Shown on the touch panel after a carrier or donation command; the CR LF breaks each text into
// two lines.
constexpr std::string_view kNoPaperThanks = "電子發票已存入您的載具\r\n無紙列印，環保救地球";
constexpr std::string_view kLoveThanks = "感謝您的愛心捐贈\r\n發揮愛心救助弱勢";

// The job parts each command reads (the highest index it reads, plus one).
constexpr size_t kPrintParts = 8;     // g(0) to g(7)
constexpr size_t kRePrintParts = 10;  // and the reprint count g(9)
constexpr size_t kNoPaperParts = 9;   // g(8): the company text of the carrier slip
constexpr size_t kLoveParts = 11;     // g(10): the love code

// A whole number in the text and nothing else (blanks around it allowed).
std::optional<double> StrictNumber(std::string_view text) {
    // Only blanks are trimmed, not tabs; empty or all-blank text gives nothing.
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return std::nullopt;
    const std::string t(text.substr(b, text.find_last_not_of(' ') - b + 1));
    char* end = nullptr;
    // strtod must consume every remaining character and give a finite value: "12" and "1e3" pass,
    // while "12abc" and "inf" give nothing.
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Rounded to the nearest whole number, halves to the even one; nothing outside [lo, hi].
std::optional<int> RoundedWithin(double v, double lo, double hi) {
    // In the default rounding mode, 2.5 gives 2 and 3.5 gives 4. The range check comes before the
    // cast, so the cast stays within int.
    const double r = std::nearbyint(v);
    if (!std::isfinite(r) || r < lo || r > hi) return std::nullopt;
    return static_cast<int>(r);
}

}  // namespace

EInvoice::EInvoice(Station& station) : Subsystem(station) {
    timer6_ = station.loop().createTimer("Timer6");
    timer6_->setInterval(1000);
    timer6_->onTick(station.guarded("Timer6_Timer", [this] { Timer6_Timer(); }));
    timer32_ = station.loop().createTimer("Timer32");
    timer32_->setInterval(60000);
    timer32_->onTick(station.guarded("Timer32_Timer", [this] { Timer32_Timer(); }));

    Screen& screen = station.screen();
    screen.onChange("Label89", Prop::Caption,
                    station.guarded("Label89_Change", [this] { Label89_Change(); }));
    screen.onClick("Label87", station.guarded("Label87_Click", [this] { Label87_Click(); }));
    screen.onClick("Label90", station.guarded("Label90_Click", [this] { Label90_Click(); }));
    screen.onClick("Label91", station.guarded("Label91_Click", [this] { Label91_Click(); }));
    screen.onClick("Label26", station.guarded("Label26_Click", [this] { Label26_Click(); }));
    screen.onClick("Label93", station.guarded("Label93_Click", [this] { Label93_Click(); }));
    screen.onDblClick("Label86",
                      station.guarded("Label86_DblClick", [this] { Label86_DblClick(); }));
}

EInvoice::~EInvoice() = default;

SerialPort& EInvoice::MSComm_BarCode() {
    // The port is created on first use, and its receive handler is hooked at that moment, once.
    if (!mscommBarCode_) {
        lazyPort(mscommBarCode_);
        mscommBarCode_->onReceive(
            station().guarded("MSComm_BarCode_OnComm", [this] { MSComm_BarCode_OnComm(); }));
    }
    return *mscommBarCode_;
}

Timer& EInvoice::Timer6() {
    return *timer6_;
}

Timer& EInvoice::Timer32() {
    return *timer32_;
}

std::string EInvoice::qrKey() {
    // An empty key is stored before the read, so a missing or bad file is read and reported once,
    // and later calls return the empty text at once.
    if (qrKey_) return *qrKey_;
    qrKey_ = std::string();
    std::string why;
    const auto lines = ReadBig5Lines(station().path(kQrKeyFile), kKeyFileLimit, &why);
    std::string key = lines && !lines->empty() ? (*lines)[0] : std::string();
    while (!key.empty() && (key.back() == ' ' || key.back() == '\r')) key.pop_back();
    bool hex = key.size() == kQrKeyDigits;
    for (char c : key) hex = hex && HexDigitValue(c) >= 0;
    if (hex) {
        qrKey_ = key;
    } else {
        // The key itself is never written anywhere.
        const std::string said = why.empty()
                                     ? " missing or not 32 hex digits: e-invoices are refused"
                                     : " cannot be read (" + why + "): e-invoices are refused";
        station().AddList3Debug(" -1 " + std::string(kQrKeyFile) + said);
        station().WrErrLog(-1, "EInvoiceQR", " " + std::string(kQrKeyFile) + said);
    }
    return *qrKey_;
}

std::string EInvoice::fromOutside(std::string_view text, std::string_view source) {
    return station().printing().fromOutside(text, source);
}

bool EInvoice::sendCentral(const std::string& text) {
    ServerLink& server = station().server();
    // Nothing is sent while Winsock1 is not connected, and the caller gets false.
    if (server.Winsock1().state() != kSockConnected) return false;
    return server.SendServerText(server.Winsock1(), text);
}

std::string EInvoice::entryTimeText() {
    const std::string& entry = station().state().gLogInTime;
    const auto t = ParseDateTimeText(entry);
    // A time that does not parse is printed as it came.
    return t ? t->format("yyyy/MM/dd HH:mm:ss") : entry;
}

void EInvoice::touchMessage(const std::string& text) {
    station().screen()["frm_Touch.Lab_Msg"].setCaption(text);
    station().ui().frm_Touch_Timer1().setEnabled(true);
}

std::vector<std::string> EInvoice::jobFields(const ServerCommand& c, size_t field, size_t parts) {
    // Control bytes are removed before the split on "^". A job with fewer parts than needed fails
    // the command before anything prints.
    std::vector<std::string> g = SplitText(fromOutside(c.f(field), c.name()), "^");
    if (g.size() < parts) {
        throw CommandFailure(kErrFieldMissing, "job field has " + std::to_string(g.size()) +
                                                   " parts, " + std::to_string(parts) +
                                                   " needed: nothing printed");
    }
    return g;
}

std::optional<int> EInvoice::jobAmount(const std::string& text, std::string_view source) {
    // Unlike the reprint count, the amount text is not checked strictly. An amount outside 32 bits
    // is logged under error 6 and gives nothing.
    const auto amount = RoundedWithin(Val(text), std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max());
    if (!amount)
        station().WrErrLog(kErrBadNumber, source,
                           " amount " + QuotedOutside(text) + " out of range: not printed");
    return amount;
}

std::optional<int> EInvoice::invoiceAmount(const std::string& text, std::string_view source) {
    const auto amount = jobAmount(text, source);
    // A slip may show a refund; an invoice never is for less than nothing, and its QR code
    // cannot carry a negative amount.
    if (amount && *amount < 0) {
        station().WrErrLog(kErrBadNumber, source,
                           " amount " + QuotedOutside(text) + " below 0: no invoice printed");
        return std::nullopt;
    }
    return amount;
}

void EInvoice::cmdShowInvoiceSN(const ServerCommand& c) {
    station().screen()["Label_Invoice"].setCaption(c.f(1));
}

void EInvoice::cmdReTryEInvoice(const ServerCommand& c) {
    station().Delay(1);
    std::string echo;
    // Waits a second, then echoes fields 1 to 9, each followed by "?": "A", "B" and seven empty
    // fields give "A?B" then eight "?" then "OK".
    for (size_t i = 1; i <= 9; ++i) echo += c.f(i) + "?";
    c.replyAlways(echo + "OK");
}

// The first print of an invoice; the status always goes back, -1 when the print was skipped.
void EInvoice::printEInvoiceCommand(const ServerCommand& c, size_t field) {
    const auto g = jobFields(c, field, kPrintParts);
    // status stays -1 when the amount is refused, so the server still gets an answer.
    int16_t status = -1;
    // Job parts map as number g[0], period g[1], random code g[2], buyer g[3], seller g[7], and
    // g[6] followed by g[4] as company info.
    if (const auto amount = invoiceAmount(g[5], c.name()))
        status = PrintEInvoice(g[1], g[0], g[2], g[7], g[3], *amount, g[6] + g[4]);
    // The answer names the invoice by g[0], the number passed to the print.
    c.replyIfConnected("EInvoicePrintState?" + g[0] + "?" + std::to_string(status) + "?OK");
}

void EInvoice::cmdR_PrintEInvoice(const ServerCommand& c) {
    // Only a command whose field 1 names this station's machine ID is taken; its job sits in field
    // 2, not field 1.
    if (!c.isForStation(1, station().settings().gMachineID)) return;
    printEInvoiceCommand(c, 2);
}

void EInvoice::cmdPrintEInvoice(const ServerCommand& c) {
    printEInvoiceCommand(c, 1);
}

// A reprint; the answer carries the count as it came. Without a count a reprint prints nothing,
// a print-again prints and cannot answer.
void EInvoice::rePrintCommand(const ServerCommand& c, bool withCount) {
    if (!c.isForStation(1, station().settings().gMachineID)) return;
    // A reprint needs ten parts and a print-again eight.
    const auto g = jobFields(c, 2, withCount ? kRePrintParts : kPrintParts);
    int16_t count = 0;
    if (withCount) {
        // The count must be strict number text within int16: "2" passes, while "2x" or "40000"
        // fail the command before anything prints.
        const auto n = StrictNumber(g[9]);
        const auto r = n ? RoundedWithin(*n, std::numeric_limits<int16_t>::min(),
                                         std::numeric_limits<int16_t>::max())
                         : std::nullopt;
        if (!r)
            throw CommandFailure(kErrNotANumber,
                                 "reprint count " + QuotedOutside(g[9]) + ": nothing printed");
        count = static_cast<int16_t>(*r);
    }
    if (const auto amount = invoiceAmount(g[5], c.name()))
        PrintEInvoice_Re(g[1], g[0], g[2], g[7], g[3], *amount, g[6] + g[4], count);
    // A print-again with fewer than ten parts has already printed at this point and then fails
    // without an answer. With ten parts, it answers with g[9] as sent.
    if (g.size() < kRePrintParts)
        throw CommandFailure(kErrFieldMissing, "no reprint count to answer with");
    c.replyIfConnected("EInvoiceRePrintCount?" + g[0] + "?" + g[9] + "?OK");
}

void EInvoice::cmdRe_PrintEInvoice(const ServerCommand& c) {
    rePrintCommand(c, true);
}

void EInvoice::cmdPrintAgainEInvoice(const ServerCommand& c) {
    rePrintCommand(c, false);
}

void EInvoice::noPaperCommand(const ServerCommand& c, size_t field) {
    const auto g = jobFields(c, field, kNoPaperParts);
    // Carrier slips use jobAmount, not invoiceAmount, so a negative amount still prints.
    if (const auto amount = jobAmount(g[5], c.name())) PrintNoP(g[0], g[7], *amount, g[8]);
}

void EInvoice::loveCommand(const ServerCommand& c, size_t field) {
    const auto g = jobFields(c, field, kLoveParts);
    // A donation slip also prints a negative amount; parts 8 to 10 carry the charity name, the
    // carrier and the love code.
    if (const auto amount = jobAmount(g[5], c.name()))
        PrintLove(g[0], g[7], *amount, g[6], g[8], g[9], g[10]);
}

void EInvoice::cmdR_EInvoiceNoPaper(const ServerCommand& c) {
    if (c.isForStation(1, station().settings().gMachineID)) noPaperCommand(c, 2);
}

void EInvoice::cmdR_EInvoiceLove(const ServerCommand& c) {
    if (c.isForStation(1, station().settings().gMachineID)) loveCommand(c, 2);
}

void EInvoice::cmdEInvoiceNoPaper(const ServerCommand& c) {
    noPaperCommand(c, 1);
    // The thanks shows even when the amount was refused; only a short job field stops it, by
    // throwing.
    touchMessage(std::string(kNoPaperThanks));
}

void EInvoice::cmdEInvoiceLove(const ServerCommand& c) {
    loveCommand(c, 1);
    touchMessage(std::string(kLoveThanks));
}

void EInvoice::cmdEInvoiceErrMsg(const ServerCommand& c) {
    std::array<std::string, 7> f;
    for (size_t i = 0; i < f.size(); ++i) f[i] = fromOutside(c.f(i + 1), c.name());
    // Here the amount must be strict number text; f[6] is the command's field 7.
    const auto n = StrictNumber(f[6]);
    const auto amount = n ? RoundedWithin(*n, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max())
                          : std::nullopt;
    if (!amount)
        throw CommandFailure(kErrNotANumber, "amount " + QuotedOutside(f[6]) + ": nothing printed");
    PrintEInvoiceErr(f[0], f[1], f[2], f[3], f[4], f[5], *amount);
    // The touch panel shows f[1], the error reason passed to the print.
    touchMessage(f[1]);
}

}  // namespace ps
