// The e-invoice printer component as the station calls it: one instance per document (or status
// query), every call naming the printer's COM port first. Texts are UTF-8; the component puts them
// on paper in the printer's own code page. Where no printer answers, a call simply does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace ps {

class EInvoicePrinter {
  public:
    virtual ~EInvoicePrinter() = default;

    // 0 before an invoice that its detail slip follows, 1 before an invoice printed alone and
    // before every text document.
    virtual void ElcInvCutType(int16_t port, int16_t kind) = 0;
    // One e-invoice with its QR codes and bar code (amount in whole dollars); the status goes
    // back to the server.
    virtual int16_t ElcInv(int16_t port, int16_t mode, int16_t reprintCount,
                           const std::string& options, const std::string& period,
                           const std::string& invoiceNo, const std::string& randomCode,
                           const std::string& qrKey, const std::string& sellerId,
                           const std::string& buyerId, int32_t amount, const std::string& items,
                           const std::string& notice) = 0;
    // One line of text, then `feed` line feeds; cut 1 cuts the paper after it.
    virtual void ElcInvText(int16_t port, int16_t feed, int16_t cut, const std::string& text) = 0;
    // The printer's status text: four fields of eight digits separated by single blanks (the
    // e-invoice side's status check reads the positions it needs).
    virtual std::string ElcInvGetStaStr(int16_t port) = 0;
    // The text as a Code39 bar code.
    virtual void Print_BarCode2(int16_t port, const std::string& text) = 0;
};

// The status text of a printer that did not answer at all.
inline constexpr const char* kEInvoiceNoAnswer = "00000000 00000000 00000000 00000000";

}  // namespace ps
