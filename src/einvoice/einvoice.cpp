#include "einvoice/einvoice.h"

#include "station/station.h"

namespace ps {

SerialPort& EInvoice::MSComm_BarCode() {
    return lazyPort(mscommBarCode_);
}

// Server commands and printer status of the e-invoice work; filled by its owner.
void EInvoice::cmdShowInvoiceSN(const ServerCommand&) {}
void EInvoice::cmdReTryEInvoice(const ServerCommand&) {}
void EInvoice::cmdR_PrintEInvoice(const ServerCommand&) {}
void EInvoice::cmdRe_PrintEInvoice(const ServerCommand&) {}
void EInvoice::cmdPrintAgainEInvoice(const ServerCommand&) {}
void EInvoice::cmdR_EInvoiceNoPaper(const ServerCommand&) {}
void EInvoice::cmdR_EInvoiceLove(const ServerCommand&) {}
void EInvoice::cmdPrintEInvoice(const ServerCommand&) {}
void EInvoice::cmdEInvoiceNoPaper(const ServerCommand&) {}
void EInvoice::cmdEInvoiceLove(const ServerCommand&) {}
void EInvoice::cmdEInvoiceErrMsg(const ServerCommand&) {}
void EInvoice::CheckWPT810State() {}
EInvoice::~EInvoice() = default;

// Exists from first use; its owner gives it an interval and a handler.
Timer& EInvoice::Timer6() {
    if (!timer6_) timer6_ = station().loop().createTimer("Timer6");
    return *timer6_;
}

// Filled by the e-invoice work.
void EInvoice::PurgeEInvoiceText() {}
int16_t EInvoice::PrintEInvoice(bool, const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, int16_t,
                                const std::string&) {
    return -1;  // no printer component yet
}

}  // namespace ps
