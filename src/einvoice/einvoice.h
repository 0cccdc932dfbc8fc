// E-invoice input, printing, printer status and marker files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

class EInvoice : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by cash and core (serial devices at start-up); filled by its owner.
    std::string mCarrierMobile;  // carrier ids of the transaction
    std::string mCarrierCert;
    SerialPort& MSComm_BarCode();  // carrier bar-code scanner

    // Used by server link; filled by its owner.
    void cmdShowInvoiceSN(const ServerCommand& c);
    void cmdReTryEInvoice(const ServerCommand& c);
    void cmdR_PrintEInvoice(const ServerCommand& c);
    void cmdRe_PrintEInvoice(const ServerCommand& c);
    void cmdPrintAgainEInvoice(const ServerCommand& c);
    void cmdR_EInvoiceNoPaper(const ServerCommand& c);
    void cmdR_EInvoiceLove(const ServerCommand& c);
    void cmdPrintEInvoice(const ServerCommand& c);
    void cmdEInvoiceNoPaper(const ServerCommand& c);
    void cmdEInvoiceLove(const ServerCommand& c);
    void cmdEInvoiceErrMsg(const ServerCommand& c);
    // The e-invoice printer's status read; sets mWPTFault.
    void CheckWPT810State();
    bool mWPTFault = false;  // the e-invoice printer reports a fault
    ~EInvoice() override;

    // Used by the payment close; filled by its owner.
    Timer& Timer6();  // the wait of the e-invoice panel

    // Used by the kiosk window; filled by its owner.
    // Deletes the marker files of EInv_Txt older than 7 days.
    void PurgeEInvoiceText();

    // Used by the operator codes (the test print); filled by its owner.
    // Prints an e-invoice: -9 printed before, -1 no printer or the print did not complete,
    // else the printer component's status.
    int16_t PrintEInvoice(bool detail, const std::string& period, const std::string& number,
                          const std::string& randomCode, const std::string& sellerTaxNumber,
                          const std::string& buyerTaxNumber, int16_t amount,
                          const std::string& companyInfo);

  private:
    std::unique_ptr<SerialPort> mscommBarCode_;
    std::unique_ptr<Timer> timer6_;
};

}  // namespace ps
