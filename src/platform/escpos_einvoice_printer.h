// The e-invoice printer component spoken as the printer's own ESC/POS on its serial port
// (9600,N,8,1): a text line goes out in Big5 followed by one LF per feed, the cut flag adds a
// partial cut (GS V 1), the bar code is Code39 (GS k 69), and the status text is built from the
// four real-time status requests (DLE EOT 1 to 4), each given 500 ms to answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/einvoice_printer.h"
#include "platform/einvoice_proof.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class EscPosEInvoicePrinter : public EInvoicePrinter {
  public:
    using PortMaker = std::function<std::unique_ptr<SerialPort>()>;
    // Draws the proof of an invoice; a platform that cannot draw gives none, and ElcInv fails.
    using ProofPainter = std::function<std::optional<MonoImage>(const EInvoiceProof&)>;
    EscPosEInvoicePrinter(PortMaker makePort, EventLoop& loop, ProofPainter painter = {});
    ~EscPosEInvoicePrinter() override;

    void ElcInvCutType(int16_t port, int16_t kind) override;
    // The proof as one raster picture, then a cut; 0 when the printer then reports no fault,
    // -1 when the key is unusable, nothing could be drawn or written, or the printer is faulty.
    int16_t ElcInv(int16_t port, int16_t mode, int16_t reprintCount, const std::string& options,
                   const std::string& period, const std::string& invoiceNo,
                   const std::string& randomCode, const std::string& qrKey,
                   const std::string& sellerId, const std::string& buyerId, int32_t amount,
                   const std::string& items, const std::string& notice) override;
    void ElcInvText(int16_t port, int16_t feed, int16_t cut, const std::string& text) override;
    std::string ElcInvGetStaStr(int16_t port) override;
    void Print_BarCode2(int16_t port, const std::string& text) override;

    static constexpr int kStatusWaitMs = 500;
    static constexpr int64_t kPictureMsPerKilobyte = 1500;

  private:
    // The port opened on COM n, or null when it cannot be opened.
    SerialPort* portFor(int16_t n);
    // The one status byte answering DLE EOT n, or -1 when none came in time.
    int statusByte(SerialPort& port, int n);

    PortMaker makePort_;
    EventLoop& loop_;
    ProofPainter painter_;
    std::unique_ptr<SerialPort> port_;
    int16_t cutKind_ = 1;
};

// The ESC/POS bytes of one text line: Big5 text, `feed` LFs, and GS V 1 when cut is set.
std::string EscPosTextLine(const std::string& utf8, int feed, bool cut);
// GS k 69 with the length and the Code39 data: letters in upper case, characters that Code39
// cannot carry left out.
std::string EscPosCode39(const std::string& text);
// The status text from the four answers (-1: no answer): field 0 "00000001" when the printer
// answered, field 1 cover open at character 3 and paper not positioned at character 6, field 2
// unused, field 3 paper near end at characters 3 and 4 and paper end at 6 and 7.
std::string EscPosStatusText(int offline, int error, int paper, int printer = -1);
// True for the status text of a printer that answered with no condition at all.
bool EscPosStatusClean(const std::string& status);
// True for the status text of a printer that did not answer, or whose cover is open, paper not
// in place or at its end: a print is stopped. Paper near its end prints on.
bool EscPosStatusStopsPrint(const std::string& status);

}  // namespace ps
