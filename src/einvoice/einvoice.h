// E-invoices: the server's print commands and what they print (the invoice with its detail slip,
// the carrier, donation and print-error slips), the guard that puts an invoice number on paper
// once only with its marker folders EInv_Txt and EInv_Err, the printer status with its warnings,
// the e-invoice panel's buttons and wait, the carrier scanner and the business tax number check.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

// True for a well-formed Taiwan business tax number of eight digits (the check-digit rule with
// the divisor 10); false for any text that is not eight digits.
bool CheckTaxIdNumber(std::string_view number);
// Every character a decimal digit (true for the empty text).
bool IsAllDigits(std::string_view text);
// An invoice number in its own form: two capital letters and eight digits.
bool IsInvoiceNumber(std::string_view number);
// The first month of the two-month invoice period as the test prints give it: ROC year and the
// odd month ("11011" for November and December 2021).
std::string InvoicePeriod(const DateTime& now);
// The carrier a scanner frame holds, or nothing: "*" "/" seven characters "*" and the line end
// (12 characters) give the mobile barcode, two capitals, fourteen digits and the line end (18)
// the certificate number.
std::optional<std::string> CarrierFromFrame(std::string_view frame);
// A carrier in its own form: "/" and seven of 0-9, A-Z, "+", "-", "." (mobile barcode); two
// capitals and fourteen digits (citizen certificate).
bool IsMobileCarrier(std::string_view carrier);
bool IsCertificateCarrier(std::string_view carrier);
// The carrier type sent with a carrier: "3J0002" for 8 characters, "CQ0001" for 16, else "".
std::string CarrierType(std::string_view carrier);
// A payment of this charging mode (Lab_Mode) is offered an e-invoice: every named mode but the
// fee items and the monthly members, these where enMemberPrintInvoice is 1.
bool ModeTakesInvoice(std::string_view mode, uint8_t enMemberPrintInvoice);

class EInvoice : public Subsystem {
  public:
    explicit EInvoice(Station& station);
    ~EInvoice() override;

    // The carrier of the current payment: a mobile barcode or a certificate number; at most one
    // is set. Emptied when a payment starts.
    std::string mCarrierMobile;
    std::string mCarrierCert;
    SerialPort& MSComm_BarCode();  // carrier bar-code scanner
    void MSComm_BarCode_OnComm();

    // Server commands.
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

    // Prints an invoice the first time: -9 printed before (nothing printed), -1 no printer, a
    // number not in its own form or the print did not complete, else the printer's status.
    int16_t PrintEInvoice(const std::string& period, const std::string& number,
                          const std::string& randomCode, const std::string& sellerTaxNumber,
                          const std::string& buyerTaxNumber, int amount,
                          const std::string& companyInfo);
    // Prints an invoice again on the server's request, unless it is marked in EInv_Err.
    int16_t PrintEInvoice_Re(const std::string& period, const std::string& number,
                             const std::string& randomCode, const std::string& sellerTaxNumber,
                             const std::string& buyerTaxNumber, int amount,
                             const std::string& companyInfo, int16_t rePrintCount);
    // The slips of an invoice kept on a carrier, of a donated one and of a failed print.
    int16_t PrintNoP(const std::string& number, const std::string& sellerTaxNumber, int amount,
                     const std::string& companyInfo);
    int16_t PrintLove(const std::string& number, const std::string& sellerTaxNumber, int amount,
                      const std::string& companyInfo, const std::string& charityName,
                      const std::string& carrierId, const std::string& loveCode);
    int16_t PrintEInvoiceErr(const std::string& errTime, const std::string& errReason,
                             const std::string& sellerTaxNumber, const std::string& companyName1,
                             const std::string& companyName2, const std::string& companyTel,
                             int amount);

    // True: print this number; false: printed before (marked in EInv_Err and reported).
    bool CheckEInvoiceDuplicate(const std::string& number);
    // Deletes the EInv_Txt markers dated more than 7 days back.
    void PurgeEInvoiceText();
    Timer& Timer32();  // the purge at 04:00 and 05:01
    void Timer32_Timer();

    // The e-invoice printer's status read; sets mWPTFault.
    void CheckWPT810State();
    std::array<bool, 5> mWPTState{};  // connected, cover open, not positioned, near end, end
    bool mWPTFault = false;           // the e-invoice printer reports a fault
    int32_t mWPTWarnCount = 0;        // consecutive checks that found a condition

    // The e-invoice panel: its wait, its buttons and the carrier line.
    Timer& Timer6();
    void Timer6_Timer();
    void Label87_Click();     // donate
    void Label89_Change();    // the carrier line changed
    void Label90_Click();     // yes, a tax number
    void Label91_Click();     // no tax number
    void Label26_Click();     // service mode: a sample certificate
    void Label86_DblClick();  // service mode: a sample mobile barcode
    void Label93_Click();     // the hidden test print
    // The test print of the service codes: the placeholder number, printed every time.
    int16_t PrintTestEInvoice();

  private:
    // The invoice, then its detail slip when a buyer number or the setting asks for one, then
    // the status read; a reprint when a count is given.
    int16_t printInvoice(const std::string& period, const std::string& number,
                         const std::string& randomCode, const std::string& sellerTaxNumber,
                         const std::string& buyerTaxNumber, int amount,
                         const std::string& companyInfo, std::optional<int16_t> rePrintCount);
    // True, with an error-log line, for a number not in its own form.
    bool refusedNumber(const std::string& number, std::string_view source);
    // The seller's QR-code key from EInvoiceQR.key (32 hex digits); empty, said once, without.
    std::string qrKey();
    // A server text without control bytes (an error-log line names what was taken out).
    std::string fromOutside(std::string_view text, std::string_view source);
    // The job fields of a print command, without control bytes; a failure when it has fewer
    // parts than the command reads.
    std::vector<std::string> jobFields(const ServerCommand& c, size_t field, size_t parts);
    // The amount of a job: its leading number rounded half to even; nothing when it does not fit
    // 32 bits (the print is then skipped).
    std::optional<int> jobAmount(const std::string& text, std::string_view source);
    // The amount of an invoice: a job amount that is not below 0.
    std::optional<int> invoiceAmount(const std::string& text, std::string_view source);
    void printEInvoiceCommand(const ServerCommand& c, size_t field);
    void rePrintCommand(const ServerCommand& c, bool withCount);
    void noPaperCommand(const ServerCommand& c, size_t field);
    void loveCommand(const ServerCommand& c, size_t field);
    void touchMessage(const std::string& text);
    // Sends on the central link when it is up; false when it did not go out.
    bool sendCentral(const std::string& text);
    // The entry time of the car being paid as the slips print it.
    std::string entryTimeText();
    void endPanel();

    std::unique_ptr<SerialPort> mscommBarCode_;
    std::unique_ptr<Timer> timer6_;
    std::unique_ptr<Timer> timer32_;
    std::string mBarCodeBuffer;
    std::optional<std::string> qrKey_;
};

}  // namespace ps
