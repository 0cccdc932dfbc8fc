// The e-invoice and its detail slip, the carrier and donation slips and the print-error slip on
// the e-invoice printer. Each slip is a table of lines, each printed when its condition holds.
#include <filesystem>
#include <span>
#include <string_view>

#include "core/outside_text.h"
#include "core/text_file.h"
#include "einvoice/einvoice.h"
#include "platform/einvoice_proof.h"
#include "platform/platform.h"
#include "station/station.h"
#include "ui/screen.h"

namespace ps {

namespace {

// The values a slip line may end with.
enum Value {
    kNone = -1,
    kNumber,
    kSeller,
    kCompany,  // parts 0 and 1 of the company text with a blank between
    kPhone,    // part 2
    kBuyer,
    kMobile,
    kCert,
    kPayCode,
    kEntry,
    kExit,
    kAmount,
    kNet,
    kTax,
    kCharity,
    kLoveCode,
    kCarrier,
    kErrTime,
    kErrReason,
    kValueCount
};

// When a line prints.
enum When {
    kAlways,
    kFirstPrint,  // the first print of an invoice, not a reprint
    kReprint,
    kHasCompany,  // the company text has parts 0 and 1
    kHasPhone,    // and part 2
    kHasBuyer,
    kHasBuyerFirst,  // a buyer, on the first print (a wider gap after it)
    kHasBuyerReprint,
    kHasMobile,
    kCertOnly,  // a certificate carrier and no mobile one
    kWhenCount
};

// One printed line: the text, then the slip's value unless value is kNone, then after. feed and
// cut go unchanged to ElcInvText, and when names the Slip::when flag that must be true for the
// line to print.
struct SlipLine {
    std::string_view text;
    Value value = kNone;
    int16_t feed = 1;
    int16_t cut = 0;
    When when = kAlways;
    std::string_view after = "";  // after the value
};

constexpr std::string_view kTitle = "          交 易 明 細";
constexpr std::string_view kRule = "------------------------";
constexpr std::string_view kNotice = "更換發票請於開立日7天內辦理,逾期恕不受理";
// Both strings go unchanged as ElcInv's options argument. printInvoice picks the half-cut one only
// on a first print that has a detail slip and a nonzero gIngroHalfCut.
constexpr std::string_view kOptions = "1:1:1:1:0";
constexpr std::string_view kHalfCutOptions = "1:1:1:1:0:1:25:11:0";
constexpr int16_t kInvoiceMode = -16;
// The error number of an invoice number that cannot name a marker file.
constexpr int kErrBadInvoiceNumber = 52;  // bad file name

// The detail slip, printed right after the invoice on the same printer object. The two buyer lines
// and the two total lines are each paired by conditions that exclude each other, so at most one of
// each pair prints. A first print with a buyer feeds 2 after the buyer line and a reprint feeds 1.
// Only this table reads kNet and kTax.
constexpr SlipLine kInvoiceDetail[] = {
    {kTitle},
    {"發票號碼：", kNumber},
    {"營業人統編：", kSeller},
    {"營業人公司：", kCompany, 1, 0, kHasCompany},
    {"營業人電話：", kPhone, 1, 0, kHasPhone},
    {"買受人統編：", kBuyer, 2, 0, kHasBuyerFirst},
    {"買受人統編：", kBuyer, 1, 0, kHasBuyerReprint},
    {"手機條碼：", kMobile, 1, 0, kHasMobile},
    {"自然人憑證：", kCert, 1, 0, kCertOnly},
    {"繳費代碼：", kPayCode},
    {"進場時間：", kEntry, 1, 0, kFirstPrint},
    {"離場時間：", kExit, 1, 0, kFirstPrint},
    {""},
    {"停車費    Q1   ", kAmount, 1, 0, kAlways, " TX"},
    {kRule},
    {"未稅金額：$", kNet},
    {"稅額：$", kTax},
    {"總額：$", kAmount, 5, 1, kFirstPrint},
    {"總計：$", kAmount, 5, 1, kReprint},
};

// Printed by PrintNoP. Entry and exit always print here, the untaxed line repeats the full amount
// beside a fixed zero tax, and no buyer line exists.
constexpr SlipLine kCarrierSlip[] = {
    {kTitle},
    {"營業人統編：", kSeller},
    {"營業人公司：", kCompany, 1, 0, kHasCompany},
    {"營業人電話：", kPhone, 2, 0, kHasPhone},
    {"發票號碼：", kNumber},
    {"手機條碼：", kMobile, 1, 0, kHasMobile},
    {"自然人憑證：", kCert, 1, 0, kCertOnly},
    {"繳費代碼：", kPayCode},
    {"進場時間：", kEntry},
    {"離場時間：", kExit},
    {""},
    {"停車費    Q1   ", kAmount, 1, 0, kAlways, " TX"},
    {kRule},
    {"未稅金額：$", kAmount},
    {"稅額：$0"},
    {"總計：$", kAmount, 5, 1},
};

// Printed by PrintLove. kCharity and kLoveCode are filled only there, so this table alone uses
// them.
constexpr SlipLine kDonationSlip[] = {
    {"捐贈電子發票給特定社福團體"},
    {kTitle},
    {"營業人統編：", kSeller},
    {"發票號碼：", kNumber},
    {"特定社福團體：", kCharity},
    {"愛心碼：", kLoveCode},
    {"手機條碼：", kMobile, 1, 0, kHasMobile},
    {"自然人憑證：", kCert, 1, 0, kCertOnly},
    {"營業人公司：", kCompany, 1, 0, kHasCompany},
    {"營業人電話：", kPhone, 2, 0, kHasPhone},
    {"繳費代碼：", kPayCode},
    {"進場時間：", kEntry},
    {"離場時間：", kExit},
    {"停車費    Q1   ", kAmount, 1, 0, kAlways, " TX"},
    {""},
    {kRule},
    {"未稅金額：$", kAmount},
    {"稅額：$0"},
    {"總計：$", kAmount, 5, 1},
};

// Printed by PrintEInvoiceErr. The company and phone lines carry no condition, because that method
// fills them directly and never sets kHasCompany or kHasPhone.
constexpr SlipLine kErrorSlip[] = {
    {"電子發票列印錯誤"},
    {"錯誤時間：", kErrTime},
    {"錯誤原因：", kErrReason},
    {""},
    {kTitle},
    {"營業人統編：", kSeller},
    {"營業人公司：", kCompany},
    {"營業人電話：", kPhone, 2, 0},
    {"繳費代碼：", kPayCode},
    {"進場時間：", kEntry},
    {"離場時間：", kExit},
    {"停車費    Q1   ", kAmount, 1, 0, kAlways, " TX"},
    {""},
    {kRule},
    {"未稅金額：$", kAmount},
    {"稅額：$0"},
    {"總計：$", kAmount, 5, 1},
    {""},
    {"請撥打客服電話，客服人員將盡速幫你服務並補印，多謝您的諒解與配合。", kNone, 5, 1},
};

// One slip's values and conditions.
struct Slip {
    // Values start empty, so a value nobody fills prints as its label alone.
    std::array<std::string, kValueCount> values;
    // The braces zero every flag. A condition that no caller sets therefore stays false, and its
    // lines never print.
    std::array<bool, kWhenCount> when{};

    Slip() { when[kAlways] = true; }
    // The company text split at every blank: parts 0 and 1 make the company line, 2 the phone.
    void company(const std::string& info) {
        // With parts {"North","Gate","02-1234"}, the company line shows "North Gate" and the phone
        // line "02-1234". Two parts give the company line only, and parts after the third are not
        // printed.
        const auto parts = SplitText(info, " ");
        when[kHasCompany] = parts.size() >= 2;
        when[kHasPhone] = parts.size() >= 3;
        // A value left from an earlier call stays in the array when its flag turns false, but the
        // flag hides its line.
        if (when[kHasCompany]) values[kCompany] = parts[0] + " " + parts[1];
        if (when[kHasPhone]) values[kPhone] = parts[2];
    }
    // The carrier lines: a mobile barcode wins over a certificate.
    void carrier(const std::string& mobile, const std::string& cert) {
        values[kMobile] = mobile;
        values[kCert] = cert;
        // Both values are stored, but kCertOnly needs an empty mobile, so at most one carrier line
        // prints. A mobile "/AB12CD3" together with a certificate prints only the mobile line.
        when[kHasMobile] = !mobile.empty();
        when[kCertOnly] = mobile.empty() && !cert.empty();
    }
};

// The payment lines every slip shares.
void FillPayment(Slip& slip, const std::string& number, const std::string& sellerTaxNumber,
                 int amount, const std::string& payCode, const std::string& entry,
                 const DateTime& exitTime) {
    slip.values[kNumber] = number;
    slip.values[kSeller] = sellerTaxNumber;
    slip.values[kPayCode] = payCode;
    slip.values[kEntry] = entry;
    // The exit line comes from the caller's single clock reading. printInvoice formats the same
    // reading for the invoice items, so both show the same second.
    slip.values[kExit] = exitTime.format("yyyy/MM/dd HH:mm:ss");
    slip.values[kAmount] = std::to_string(amount);
}

void PrintSlip(EInvoicePrinter& printer, int16_t port, std::span<const SlipLine> lines,
               const Slip& slip) {
    // Lines run in table order. A skipped line makes no printer call, so its feed and cut are lost
    // with it, and the paired line must carry its own cut.
    for (const SlipLine& l : lines) {
        if (!slip.when[l.when]) continue;
        std::string text(l.text);
        if (l.value != kNone) text += slip.values[l.value];
        text += l.after;
        printer.ElcInvText(port, l.feed, l.cut, text);
    }
}

// A text document on a component of its own, released before the caller reads the status.
void PrintTextSlip(Platform& platform, int16_t port, std::span<const SlipLine> lines,
                   const Slip& slip) {
    // A fresh printer object for each slip, destroyed when this returns. If creation fails the
    // slip is skipped without notice, and the callers still return 0.
    auto printer = platform.createEInvoicePrinter();
    if (!printer) return;
    printer->ElcInvCutType(port, 1);
    PrintSlip(*printer, port, lines, slip);
}

}  // namespace

// Exactly ten bytes: two ASCII capitals, then eight ASCII digits. "XY00001234" passes, while
// "xy00001234" and "XY0000123" fail. The check goes byte by byte, so no multi-byte text can pass.
bool IsInvoiceNumber(std::string_view number) {
    if (number.size() != 10) return false;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (i < 2 ? !(c >= 'A' && c <= 'Z') : !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// An invoice number names a marker file: only its own form may, anything else is refused.
bool EInvoice::refusedNumber(const std::string& number, std::string_view source) {
    // A refused number is logged quoted through QuotedOutside, before any path is built from it.
    if (IsInvoiceNumber(number)) return false;
    station().WrErrLog(kErrBadInvoiceNumber, source,
                       " invoice number " + QuotedOutside(number) +
                           " refused: not two capital letters and eight digits");
    return true;
}

int16_t EInvoice::PrintEInvoice(const std::string& period, const std::string& number,
                                const std::string& randomCode, const std::string& sellerTaxNumber,
                                const std::string& buyerTaxNumber, int amount,
                                const std::string& companyInfo) {
    // The form check comes first, so CheckEInvoiceDuplicate never builds a path from a malformed
    // number. A duplicate returns -9, which tells it apart from -1.
    if (refusedNumber(number, "PrintEInvoice")) return -1;
    if (!CheckEInvoiceDuplicate(number)) return -9;
    return printInvoice(period, number, randomCode, sellerTaxNumber, buyerTaxNumber, amount,
                        companyInfo, std::nullopt);
}

int16_t EInvoice::PrintEInvoice_Re(const std::string& period, const std::string& number,
                                   const std::string& randomCode,
                                   const std::string& sellerTaxNumber,
                                   const std::string& buyerTaxNumber, int amount,
                                   const std::string& companyInfo, int16_t rePrintCount) {
    if (refusedNumber(number, "PrintEInvoice_Re")) return -1;
    // A number refused once as a second print is never printed again from here.
    std::error_code ec;
    // The error_code overload turns an access failure into false rather than an exception, so the
    // reprint goes ahead. The file checked is the EInv_Err marker that CheckEInvoiceDuplicate
    // writes when a number comes a second time.
    if (std::filesystem::exists(station().path("EInv_Err") / (number + ".txt"), ec)) {
        // Central gets the same message CheckEInvoiceDuplicate sends for a duplicate.
        sendCentral("SendEInvoicePayPrintErr?" + number + "?OK");
        return -1;
    }
    return printInvoice(period, number, randomCode, sellerTaxNumber, buyerTaxNumber, amount,
                        companyInfo, rePrintCount);
}

int16_t EInvoice::printInvoice(const std::string& period, const std::string& number,
                               const std::string& randomCode, const std::string& sellerTaxNumber,
                               const std::string& buyerTaxNumber, int amount,
                               const std::string& company, std::optional<int16_t> rePrintCount) {
    const DateTime exitTime = station().loop().now();
    const Settings& s = station().settings();
    // A zero port returns -1 here, before any printer object is made. The screen update and
    // CheckWPT810State are then skipped too.
    if (s.gEInvoiceCom == 0) return -1;
    // With gIngroCompanyInfo at 1, Slip::company gets a blank and a line break in place of the
    // caller's company text.
    const std::string companyInfo = s.gIngroCompanyInfo == 1 ? std::string(" \r\n") : company;
    const State& st = station().state();
    const int16_t port = s.gEInvoiceCom;
    // A reprint is known only by rePrintCount being present. PrintEInvoice passes nullopt and
    // PrintEInvoice_Re passes a count, even a count of 0.
    const bool reprint = rePrintCount.has_value();
    const bool detail = !buyerTaxNumber.empty() || s.gEnEI_Detail;
    const std::string amountText = std::to_string(amount);
    const std::string exitText = exitTime.format("yyyy/MM/dd HH:mm:ss");
    // Stays -1 when no printer object can be created.
    int16_t status = -1;
    {
        // The braces end the printer object's life before the screen update and CheckWPT810State.
        auto printer = station().platform().createEInvoicePrinter();
        if (printer) {
            // Cut type 0 when a detail slip follows and 1 otherwise. It is set back to 1 after the
            // invoice either way.
            printer->ElcInvCutType(port, detail ? 0 : 1);
            const std::string_view options =
                !reprint && s.gIngroHalfCut != 0 && detail ? kHalfCutOptions : kOptions;
            // The item text joins the fee label, a quantity of 1, the amount and the pay code.
            // Entry and exit times follow only on a first print.
            std::string items = "停車費:1:" + amountText + ":繳費代碼：" + st.gPayCode;
            if (!reprint) items += "   進場時間~" + entryTimeText() + "   離場時間~" + exitText;
            // A first print passes 0 as the count. ElcInv's status goes back to the caller
            // unchanged, and the detail slip prints whatever that status is.
            status =
                printer->ElcInv(port, kInvoiceMode, rePrintCount.value_or(0), std::string(options),
                                period, number, randomCode, qrKey(), sellerTaxNumber,
                                buyerTaxNumber, amount, items, std::string(kNotice));
            printer->ElcInvCutType(port, 1);
            if (detail) {
                Slip slip;
                // Exactly one of these two flags is set, which picks one of the two total lines.
                slip.when[kFirstPrint] = !reprint;
                slip.when[kReprint] = reprint;
                slip.when[kHasBuyer] = !buyerTaxNumber.empty();
                slip.when[kHasBuyerFirst] = slip.when[kHasBuyer] && !reprint;
                slip.when[kHasBuyerReprint] = slip.when[kHasBuyer] && reprint;
                slip.company(companyInfo);
                slip.carrier(mCarrierMobile, mCarrierCert);
                // Without a buyer the net equals the amount and the tax is 0: an amount of 60
                // prints net 60 and tax 0. With a buyer the tax line shows the amount minus
                // NetOfTax(amount).
                const int net = buyerTaxNumber.empty() ? amount : NetOfTax(amount);
                FillPayment(slip, number, sellerTaxNumber, amount, st.gPayCode, entryTimeText(),
                            exitTime);
                slip.values[kBuyer] = buyerTaxNumber;
                slip.values[kNet] = std::to_string(net);
                slip.values[kTax] = std::to_string(amount - net);
                PrintSlip(*printer, port, kInvoiceDetail, slip);
            }
        }
    }
    // Only a first print shows the number on Label_Invoice and waits.
    if (!reprint) {
        station().screen()["Label_Invoice"].setCaption(number);
        station().Delay(1);
    }
    // Runs even when no printer object could be made.
    CheckWPT810State();
    return status;
}

int16_t EInvoice::PrintNoP(const std::string& number, const std::string& sellerTaxNumber,
                           int amount, const std::string& companyInfo) {
    const DateTime exitTime = station().loop().now();
    const Settings& s = station().settings();
    // Returns 0 without printing when the detail setting is off or the port is 0. Success also
    // returns 0, so the caller cannot tell the two apart.
    if (!s.gEnEI_Detail || s.gEInvoiceCom == 0) return 0;
    Slip slip;
    // The same company-text substitution as printInvoice.
    slip.company(s.gIngroCompanyInfo == 1 ? std::string(" \r\n") : companyInfo);
    slip.carrier(mCarrierMobile, mCarrierCert);
    FillPayment(slip, number, sellerTaxNumber, amount, station().state().gPayCode, entryTimeText(),
                exitTime);
    PrintTextSlip(station().platform(), s.gEInvoiceCom, kCarrierSlip, slip);
    CheckWPT810State();
    return 0;
}

int16_t EInvoice::PrintLove(const std::string& number, const std::string& sellerTaxNumber,
                            int amount, const std::string& companyInfo,
                            const std::string& charityName, const std::string& carrierId,
                            const std::string& loveCode) {
    const DateTime exitTime = station().loop().now();
    const Settings& s = station().settings();
    if (s.gEInvoiceCom == 0) return 0;
    Slip slip;
    // The company text is used as given here, with no gIngroCompanyInfo substitution.
    slip.company(companyInfo);
    // An id starting with "/" counts as mobile, and anything else as a certificate. An empty id
    // leaves both carrier values empty, so no carrier line prints.
    const bool mobile = carrierId.starts_with("/");
    slip.carrier(mobile ? carrierId : "", mobile ? "" : carrierId);
    FillPayment(slip, number, sellerTaxNumber, amount, station().state().gPayCode, entryTimeText(),
                exitTime);
    slip.values[kCharity] = charityName;
    slip.values[kLoveCode] = loveCode;
    PrintTextSlip(station().platform(), s.gEInvoiceCom, kDonationSlip, slip);
    CheckWPT810State();
    return 0;
}

int16_t EInvoice::PrintEInvoiceErr(const std::string& errTime, const std::string& errReason,
                                   const std::string& sellerTaxNumber,
                                   const std::string& companyName1, const std::string& companyName2,
                                   const std::string& companyTel, int amount) {
    const DateTime exitTime = station().loop().now();
    const Settings& s = station().settings();
    if (s.gEInvoiceCom == 0) return 0;
    Slip slip;
    // The invoice number is empty, and the error slip has no number line.
    FillPayment(slip, "", sellerTaxNumber, amount, station().state().gPayCode, entryTimeText(),
                exitTime);
    // Set directly rather than through Slip::company, so the text is never split and both lines
    // print even when empty.
    slip.values[kCompany] = companyName1 + " " + companyName2;
    slip.values[kPhone] = companyTel;
    slip.values[kErrTime] = errTime;
    slip.values[kErrReason] = errReason;
    PrintTextSlip(station().platform(), s.gEInvoiceCom, kErrorSlip, slip);
    return 0;
}

}  // namespace ps
