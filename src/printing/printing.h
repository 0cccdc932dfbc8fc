// Receipts, slips, the closing report and printer paper warnings: the full receipt and the short
// receipt on the serial receipt printer (MSComm2), the short receipt on the label printer and on
// the machine's own printer, the closing report, the detail slips of fee and monthly-rent
// payments and the site inspection sheet on the e-invoice printer, and the receipt printer's
// paper watch with the station's two short warnings to the server.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/einvoice_printer.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "printing/receipt_company.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

class Printing : public Subsystem {
  public:
    using Subsystem::Subsystem;
    ~Printing() override;

    // Server commands: the closing report, the kept full receipt and the short receipt (or the
    // request for a full one).
    void cmdPrintCheckData(const ServerCommand& c);
    void cmdStartPrintOldInvoice(const ServerCommand& c);
    void cmdRePrintData(const ServerCommand& c);

    // The full receipt on the serial receipt printer, in the dialect of the fitted printer.
    void PrintBill(std::string amount, std::string taxNumber);

    // The short receipt, one routine per kind of printer. ComPrinter is false when a write to
    // the port failed (the slip ends there; the caller decides what that means).
    void SetPrinter(const std::string& amount);
    bool ComPrinter(const std::string& amount);
    void NorPrinter(const std::string& amount);
    // The short receipt on the printer the settings choose: the machine's printer, else the
    // label printer when no serial receipt printer is set, else the serial one. False when the
    // serial printer's slip failed.
    bool PrintShortReceipt(const std::string& amount);

    // The closing report on the e-invoice printer or on the machine's printer.
    void E_ComPrintFinal(std::string record);
    void N_ComPrintFinal(std::string record);
    Timer& Timer28();  // puts the everyday printer back 10 s after a report
    void Timer28_Timer();

    // The detail slips of fee and monthly-rent payments on the e-invoice printer.
    int16_t PrintCostRec(std::string payCode, std::string amount, std::string payMode);
    int16_t PrintMemberPayRec(std::string payCode, std::string amount, std::string payMode,
                              std::string totalDue, std::string paidAll);
    // The site inspection sheet of the hardware test.
    void PrintSignin();

    // Warnings to the server; false when the message did not go out.
    bool SendPaperWarning();
    bool SendNoCoinWarning();

    // Text that came from outside (server fields, kept receipt data) without control bytes;
    // what was removed is written to the error log under the printing routine's name.
    std::string fromOutside(std::string_view text, std::string_view source);

    // The serial receipt printer and its paper-status answers.
    SerialPort& MSComm2();
    void MSComm2_OnComm();

  private:
    // The site's company lines of the full receipt's BillMode 0 and 1 header, saying once what
    // the site's file lacks.
    ReceiptCompany companyLines(uint8_t billMode);
    // Writes a notice to the debug list and the error log the first time it comes up.
    void sayOnce(const std::string& notice);
    // The receipt printer's port, opened again when it was lost or never opened: false when it
    // is still not open.
    bool receiptPrinterPort();
    // One write of UTF-8 text to the receipt printer in Big5, control bytes passed as they are.
    bool writePrinter(std::string_view bytes);
    std::string big5(std::string_view utf8);
    // Makes the named printer current, walking the installed ones in order with the other
    // events running between two names; false when none matched.
    bool SelectPrinter(const std::string& deviceName);
    // The e-invoice printer port of the inspection sheet and the closing report: EInvoiceCom,
    // else EInvoiceCom_POnly, else 0.
    int16_t ThermalPort();

    std::unique_ptr<SerialPort> mscomm2_;
    std::unique_ptr<Timer> timer28_;
    std::set<std::string> noticesSaid_;
};

}  // namespace ps
