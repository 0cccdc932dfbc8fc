#include "printing/printing.h"

#include "core/conversions.h"
#include "core/outside_text.h"
#include "platform/text_codec.h"
#include "server/server_link.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

// The error number of a write to a receipt-printer port that is not open.
constexpr int kErrPortNotOpen = 8018;
// The error number written when control bytes were taken out of outside text.
constexpr int kErrControlBytes = 5;

// Answers of the receipt printer's paper sensor (DLE EOT 4). Bits 1 and 4 are always set and
// bits 0 and 7 always clear in a status byte; bits 2 and 3 mean the paper is near its end, bits
// 5 and 6 that it has run out.
enum class PaperStatus { Other, Present, Low };

PaperStatus ClassifyPaperStatus(unsigned char b) {
    if ((b & 0x93) != 0x12) return PaperStatus::Other;
    if ((b & 0x0C) == 0x0C || (b & 0x60) == 0x60) return PaperStatus::Low;
    return b == 0x12 ? PaperStatus::Present : PaperStatus::Other;
}

}  // namespace

Printing::~Printing() = default;

std::string Printing::fromOutside(std::string_view text, std::string_view source) {
    std::string out;
    out.reserve(text.size());
    int removed = 0;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            ++removed;
            continue;
        }
        out += c;
    }
    if (removed > 0) {
        station().WrErrLog(
            kErrControlBytes, source,
            " " + std::to_string(removed) + " control bytes removed from " + QuotedOutside(out));
    }
    return out;
}

void Printing::sayOnce(const std::string& notice) {
    if (!noticesSaid_.insert(notice).second) return;
    station().AddList3Debug(" -1 " + notice);
    station().WrErrLog(-1, "PrintBill", " " + notice);
}

std::string Printing::big5(std::string_view utf8) {
    return Utf8ToBig5(utf8).bytes;
}

// A printer that failed once (unplugged, switched off at start-up) is tried again at the next
// receipt, so that a printer plugged back in prints without a restart of the station.
bool Printing::receiptPrinterPort() {
    SerialPort& port = MSComm2();
    const Settings& cfg = station().settings();
    if (port.isOpen() || cfg.gPrinterCom == 0) return port.isOpen();
    if (!station().devices().OpenAgain("MSComm2")) return false;
    station().AddList3Debug(" MSComm2 COM" + std::to_string(cfg.gPrinterCom) +
                            " opened again for the receipt");
    return true;
}

bool Printing::writePrinter(std::string_view bytes) {
    SerialPort& port = MSComm2();
    return port.isOpen() && port.write(bytes);
}

SerialPort& Printing::MSComm2() {
    if (!mscomm2_) {
        lazyPort(mscomm2_);
        mscomm2_->onReceive(station().guarded("MSComm2_OnComm", [this] { MSComm2_OnComm(); }));
    }
    return *mscomm2_;
}

// Every status byte is taken by itself, even when several arrive in one event: a 12h and a 1Eh
// read together are the paper coming back and running low again.
void Printing::MSComm2_OnComm() {
    const std::string bytes = MSComm2().readAll();
    State& st = station().state();
    for (char c : bytes) {
        switch (ClassifyPaperStatus(static_cast<unsigned char>(c))) {
            case PaperStatus::Low:
                if (st.gPaperLow) break;
                // Set before the wait of the send, so a second answer in the wait sends nothing.
                st.gPaperLow = true;
                if (!SendPaperWarning()) {
                    // Not kept: the next low answer warns again.
                    st.gPaperLow = false;
                    station().WrErrLog(kErrLinkDown, "SendPaperWarning",
                                       " not sent, link down: SendPaperWarning2?OK");
                }
                break;
            case PaperStatus::Present:
                st.gPaperLow = false;
                break;
            case PaperStatus::Other:
                break;
        }
    }
}

bool Printing::SendPaperWarning() {
    auto& server = station().server();
    return server.ReconnectBeforeSend(server.Winsock1(), 1.0) &&
           server.SendServerText(server.Winsock1(), "SendPaperWarning2?OK");
}

// The station's warning of an out-of-service hopper.
bool Printing::SendNoCoinWarning() {
    auto& server = station().server();
    return server.ReconnectBeforeSend(server.Winsock1(), 1.0) &&
           server.SendServerText(server.Winsock1(), "SendNoCoinWarning?OK");
}

bool Printing::PrintShortReceipt(const std::string& amount) {
    const Settings& cfg = station().settings();
    if (cfg.gUseNormalPrinter != 0) {
        NorPrinter(amount);
        return true;
    }
    if (cfg.gPrinterCom == 0) {
        SetPrinter(amount);
        return true;
    }
    return ComPrinter(amount);
}

void Printing::cmdRePrintData(const ServerCommand& c) {
    const std::string amount = fromOutside(c.f(1), "RePrintData");
    State& st = station().state();
    if (station().settings().gPrintMode == 1) {
        if (!PrintShortReceipt(amount)) throw CommandFailure(kErrPortNotOpen, "Port not open");
        return;
    }
    if (Val(amount) == 0) return;
    st.gOldInvoice = {amount, ""};
    // The answer goes back on the link that asked, and only while it is up.
    if (c.socket().state() != kSockConnected) return;
    station().server().SendServerText(
        c.socket(), "AddInvoice_Pro?" + std::to_string(station().settings().gMachineID) + "?" +
                        amount + "?" + station().loop().now().format("yyyy/MM/dd HH:mm:ss") +
                        "?OK");
}

void Printing::cmdStartPrintOldInvoice(const ServerCommand& c) {
    State& st = station().state();
    PrintBill(st.gOldInvoice[0], st.gOldInvoice[1]);
    st.gOldInvoice = {"", ""};
    c.replyAlways("IsGetPrintOldInvoice?OK");
    station().screen()["Label_Invoice"].setCaption(c.f(1));
}

void Printing::cmdPrintCheckData(const ServerCommand& c) {
    const Settings& cfg = station().settings();
    const bool thermal =
        cfg.gEn_E_PrintCF == 1 && cfg.gEInvoiceCom != 0 && (!c.isCentral() || cfg.gPrinterCom == 0);
    if (thermal) {
        E_ComPrintFinal(c.text());
    } else if (cfg.gEnPrintFC == 1) {
        N_ComPrintFinal(c.text());
    }
}

Timer& Printing::Timer28() {
    if (!timer28_) {
        timer28_ = station().loop().createTimer("Timer28");
        timer28_->setInterval(10000);
        timer28_->onTick(station().guarded("Timer28_Timer", [this] { Timer28_Timer(); }));
    }
    return *timer28_;
}

int16_t Printing::ThermalPort() {
    const Settings& cfg = station().settings();
    return cfg.gEInvoiceCom != 0 ? cfg.gEInvoiceCom : cfg.gEInvoiceCom_POnly;
}

}  // namespace ps
