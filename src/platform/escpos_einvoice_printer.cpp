/*
 * Implements the e-invoice printer by writing ESC/POS bytes to a serial port. portFor keeps one
 * port_ and reopens it whenever a call names a different COM number or finds it closed. ElcInv
 * draws the proof through the painter, sends it as one raster picture, feeds and cuts, then waits
 * on the event loop for the output buffer to drain. It then reads the status through statusByte
 * (DLE EOT n) and judges it with EscPosStatusStopsPrint. Every wait goes through the EventLoop, so
 * other events keep running while the printer works.
 */
#include "platform/escpos_einvoice_printer.h"

#include <algorithm>
#include <cctype>

#include "platform/text_codec.h"

namespace ps {

namespace {

constexpr char kDle = 0x10, kEot = 0x04, kGs = 0x1D;

// A missing answer (-1) sets no bit, so it raises no condition.
bool bit(int byte, int n) {
    return byte >= 0 && (byte >> n & 1) != 0;
}

// '*' is not accepted here, so it never reaches the bar code data.
bool IsCode39(char c) {
    return std::isupper(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) ||
           std::string_view(" -.$/+%").find(c) != std::string_view::npos;
}

}  // namespace

std::string EscPosTextLine(const std::string& utf8, int feed, bool cut) {
    std::string out = Utf8ToBig5(utf8).bytes;
    if (feed > 0) out.append(static_cast<size_t>(feed), '\n');
    if (cut) out += std::string{kGs, 'V', 1};
    return out;
}

std::string EscPosCode39(const std::string& text) {
    std::string data;
    for (char c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (IsCode39(c)) data += c;
    }
    // The length travels in a single byte, so the data is cut to 255 characters.
    if (data.size() > 255) data.resize(255);
    std::string out{kGs, 'k', 69, static_cast<char>(data.size())};
    return out + data;
}

std::string EscPosStatusText(int offline, int error, int paper, int printer) {
    // A single answering byte marks the printer as answered; if all four are -1, the text is all
    // zeros.
    const bool answered = offline >= 0 || error >= 0 || paper >= 0 || printer >= 0;
    std::string f0 = answered ? "00000001" : "00000000";
    std::string f1 = "00000000", f2 = "00000000", f3 = "00000000";
    // Bit 2 of the offline byte sets field 1 position 2. Error bit 3 or 6 sets position 5. Paper
    // bits 2 and 3 together set field 3 positions 2 and 3, and bits 5 and 6 together set positions
    // 5 and 6.
    if (bit(offline, 2)) f1[2] = '1';
    if (bit(error, 3) || bit(error, 6)) f1[5] = '1';
    if (bit(paper, 2) && bit(paper, 3)) f3[2] = f3[3] = '1';
    if (bit(paper, 5) && bit(paper, 6)) f3[5] = f3[6] = '1';
    return f0 + " " + f1 + " " + f2 + " " + f3;
}

bool EscPosStatusClean(const std::string& status) {
    // Equal only to "00000001 00000000 00000000 00000000".
    return status == EscPosStatusText(0, 0, 0, 0).substr(0, 8) + " 00000000 00000000 00000000";
}

bool EscPosStatusStopsPrint(const std::string& status) {
    // Paper running low (field 3, characters 3 and 4) still prints: it is a warning only.
    const auto at = [&](size_t i) { return i < status.size() ? status[i] : '0'; };
    // Field 1 starts at offset 9 and field 3 at 27. Positions past the end read as '0', so a short
    // text shows no condition, though it still counts as unanswered when field 0 is missing or all
    // zeros.
    const bool answered = status.size() >= 8 && status.compare(0, 8, "00000000") != 0;
    const bool coverOpen = at(9 + 2) != '0';
    const bool paperNotPositioned = at(9 + 5) != '0';
    const bool paperEnd = at(27 + 5) == '1' && at(27 + 6) == '1';
    return !answered || coverOpen || paperNotPositioned || paperEnd;
}

EscPosEInvoicePrinter::EscPosEInvoicePrinter(PortMaker makePort, EventLoop& loop,
                                             ProofPainter painter)
    : makePort_(std::move(makePort)), loop_(loop), painter_(std::move(painter)) {}

EscPosEInvoicePrinter::~EscPosEInvoicePrinter() {
    if (port_) port_->close();
}

SerialPort* EscPosEInvoicePrinter::portFor(int16_t n) {
    // COM numbers start at 1; zero or a negative number opens nothing.
    if (n <= 0) return nullptr;
    // The open port is reused only when it is on the same COM number and still open; otherwise it
    // is replaced.
    if (port_ && port_->commPort() == n && port_->isOpen()) return port_.get();
    if (port_) port_->close();
    port_ = makePort_();
    if (!port_) return nullptr;
    port_->setCommPort(n);
    port_->setSettings("9600,N,8,1");
    port_->setRThreshold(0);  // the answers are read when asked for, not as events
    // When open fails, port_ is kept but null is returned, and the next call tries again.
    return port_->open() ? port_.get() : nullptr;
}

void EscPosEInvoicePrinter::ElcInvCutType(int16_t port, int16_t kind) {
    // The cut kind only matters to the invoice layout, which the e-invoice work prints.
    if (portFor(port)) cutKind_ = kind;
}

int16_t EscPosEInvoicePrinter::ElcInv(int16_t port, int16_t, int16_t, const std::string&,
                                      const std::string& period, const std::string& invoiceNo,
                                      const std::string& randomCode, const std::string& qrKey,
                                      const std::string& sellerId, const std::string& buyerId,
                                      int32_t amount, const std::string&, const std::string&) {
    auto* p = portFor(port);
    if (!p || !painter_) return -1;
    const auto proof = MakeEInvoiceProof(period, invoiceNo, randomCode, qrKey, sellerId, buyerId,
                                         amount, loop_.now());
    if (!proof) return -1;
    const auto picture = painter_(*proof);
    if (!picture || !p->write(EscPosRasterImage(*picture))) return -1;
    // Three line feeds and a partial cut follow the picture.
    if (!p->write(EscPosTextLine("", 3, true))) return -1;
    // The picture takes its time on the line (about a second per kilobyte at 9600 baud); the
    // status asked before it is out would find the printer still busy with it.
    const int64_t deadline =
        loop_.monotonicMs() +
        kPictureMsPerKilobyte * static_cast<int64_t>(p->outBufferCount() / 1024 + 1) +
        kStatusWaitMs;
    while (p->outBufferCount() > 0 && loop_.monotonicMs() < deadline)
        loop_.waitUntil(std::min(deadline, loop_.monotonicMs() + 20));
    // Printed unless the printer says afterwards that something stopped it.
    return EscPosStatusStopsPrint(ElcInvGetStaStr(port)) ? -1 : 0;
}

void EscPosEInvoicePrinter::ElcInvText(int16_t port, int16_t feed, int16_t cut,
                                       const std::string& text) {
    if (auto* p = portFor(port)) p->write(EscPosTextLine(text, feed, cut != 0));
}

void EscPosEInvoicePrinter::Print_BarCode2(int16_t port, const std::string& text) {
    if (auto* p = portFor(port)) p->write(EscPosCode39(text));
}

int EscPosEInvoicePrinter::statusByte(SerialPort& port, int n) {
    // Stale input is cleared first so that the last byte received answers this request.
    port.clearInput();
    if (!port.write(std::string{kDle, kEot, static_cast<char>(n)})) return -1;
    const int64_t deadline = loop_.monotonicMs() + kStatusWaitMs;
    std::string got;
    while (got.empty()) {
        got = port.readAll();
        if (!got.empty() || loop_.monotonicMs() >= deadline) break;
        loop_.waitUntil(std::min(deadline, loop_.monotonicMs() + 10));
    }
    return got.empty() ? -1 : static_cast<unsigned char>(got.back());
}

std::string EscPosEInvoicePrinter::ElcInvGetStaStr(int16_t port) {
    auto* p = portFor(port);
    if (!p) return EscPosStatusText(-1, -1, -1, -1);
    // Asked in the order printer, offline, error, paper, each waiting up to kStatusWaitMs, so a
    // silent printer holds the call about two seconds.
    const int printer = statusByte(*p, 1);
    const int offline = statusByte(*p, 2);
    const int error = statusByte(*p, 3);
    const int paper = statusByte(*p, 4);
    return EscPosStatusText(offline, error, paper, printer);
}

}  // namespace ps
