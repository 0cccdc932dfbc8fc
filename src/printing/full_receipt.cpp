// The full paper receipt on the serial receipt printer, in the byte dialect of the fitted
// printer: the default two-copy printer, the RP-U420 and the WP-530. Every line, feed and start
// or end sequence is a write of its own.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "printing/printing.h"
#include "printing/receipt_company.h"
#include "station/station.h"

namespace ps {

namespace {

enum class Dialect { Default, RP420, WP530 };

struct DialectBytes {
    std::string_view start;  // the start sequence
    bool startOnlyWithHeader;
    int feedsWithHeader;  // LF written this many times after the start, each by itself
    int feedsWithoutHeader;
    std::string_view linePrefix;
    std::string_view lineEnd;
    std::string_view blankLine;
    std::string_view end;
    bool dateWithLeadingZeros;  // 2021-12-04 09:05, else 2021-12-4 9:5:7 after one blank
};

using namespace std::string_view_literals;

// Indexed by Dialect.
constexpr DialectBytes kDialects[] = {
    // The two-copy printer: every line in ESC "PB1" ... CR, ending with both copies positioned.
    {""sv, false, 0, 0,
     "\x1B"
     "PB1"sv,
     "\r"sv,
     "\x1B"
     "PB1\r"sv,
     "\x1B"
     "VB\r"sv,
     true},
    // RP-U420: paper forward first, a form feed at the end.
    {"\x1B\x6F"sv, false, 9, 13, ""sv, "\n"sv, "\n"sv, "\x0C"sv, true},
    // WP-530: double size when a header is printed (nothing sets it back), a cut at the end.
    {"\x1D\x21\x11"sv, true, 0, 0, ""sv, "\n"sv, "    \n"sv, "\x1D\x56\x00"sv, false},
};

// The error number written when a card part is left off a receipt.
constexpr int kErrCardAboveAmount = 6;

// Where a header line takes its text: fixed, one custom header text (BillData0 to 3), one of the
// site's company lines from ReceiptCompany.ini, or a blank line of the dialect.
enum class Source { Fixed, BillData, TaxNumber, Address, Tel, Blank };

struct HeaderLine {
    std::string_view text;  // the fixed text, or the lead before the value
    Source source = Source::Fixed;
    int billData = -1;
};
constexpr HeaderLine kBlank{"", Source::Blank};

// The two company headers: the name, then the site's tax number, street address and telephone.
constexpr HeaderLine kNumber{"        ", Source::TaxNumber};
constexpr HeaderLine kAddress{"", Source::Address};
constexpr HeaderLine kTel{"    TEL：", Source::Tel};

constexpr HeaderLine kChen[] = {{"   澄朔岳科技有限公司"}, kNumber, kAddress, kTel, kBlank};
constexpr HeaderLine kYan4[] = {{"    晏羽科技有限公司"}, kNumber, kAddress, kTel};
constexpr HeaderLine kYan3[] = {{"   晏羽科技有限公司"}, kNumber, kAddress, kTel, kBlank};
constexpr HeaderLine kCustom3[] = {{"   ", Source::BillData, 0},
                                   {"        ", Source::BillData, 1},
                                   {"", Source::BillData, 2},
                                   {"    TEL：", Source::BillData, 3},
                                   kBlank};
constexpr HeaderLine kCustom1[] = {{" ", Source::BillData, 0},
                                   {"        ", Source::BillData, 1},
                                   {"", Source::BillData, 2},
                                   {"    TEL：", Source::BillData, 3},
                                   kBlank};
constexpr HeaderLine kCustom4[] = {{"    ", Source::BillData, 0},
                                   {"        ", Source::BillData, 1},
                                   {"", Source::BillData, 2},
                                   {"    TEL：", Source::BillData, 3}};
constexpr HeaderLine kBlankOnly[] = {kBlank};

struct HeaderChoice {
    std::span<const HeaderLine> lines;
    bool isHeader;            // BillMode 0, 1 or 3: the start sequence counts it as a header
    bool blankAfterDateLine;  // one more blank line between the date line and the tax number
};

// By BillMode (0, 1, 3, any other) and dialect (default, RP-U420, WP-530).
constexpr HeaderChoice kHeaders[4][3] = {
    {{kChen, true, false}, {kChen, true, false}, {kChen, true, false}},
    {{kYan4, true, false}, {kYan4, true, false}, {kYan3, true, false}},
    {{kCustom3, true, false}, {kCustom4, true, false}, {kCustom1, true, false}},
    {{kBlankOnly, false, true}, {{}, false, true}, {kBlankOnly, false, false}},
};

int ModeRow(uint8_t billMode) {
    switch (billMode) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 3:
            return 2;
        default:
            return 3;
    }
}

Dialect ChooseDialect(const Settings& cfg) {
    if (cfg.gUseWP530 == 1) return Dialect::WP530;
    if (cfg.gUseRP420U != 0 || cfg.gUseWP530 != 0) return Dialect::RP420;
    return Dialect::Default;
}

std::string NoZeros(const DateTime& t, char dateSep, bool seconds) {
    std::string s = std::to_string(t.year) + dateSep + std::to_string(t.month) + dateSep +
                    std::to_string(t.day) + " " + std::to_string(t.hour) + ":" +
                    std::to_string(t.minute);
    if (seconds) s += ":" + std::to_string(t.second);
    return s;
}

}  // namespace

ReceiptCompany Printing::companyLines(uint8_t billMode) {
    if (billMode > 1) return {};
    const std::string file(kReceiptCompanyFile);
    ReceiptCompany company = ReadReceiptCompany(station().path(file), billMode);
    if (!company.fileFound) {
        sayOnce(file + " missing: receipts print no seller tax number, address or telephone");
        return company;
    }
    const std::string section = "[BillMode" + std::to_string(billMode) + "]";
    for (const std::string& key : company.lacking)
        sayOnce(file + " " + section + " has no " + key + ": its receipt line is left off");
    // The site's file is outside input to the printer: no control byte of it reaches the line.
    const std::pair<const char*, std::string*> values[] = {
        {"TaxNumber", &company.taxNumber}, {"Address", &company.address}, {"Tel", &company.tel}};
    for (const auto& [key, value] : values) {
        const auto control = [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b < 0x20 || b == 0x7F;
        };
        if (std::erase_if(*value, control) > 0)
            sayOnce(file + " " + section + " " + key + " held control bytes: they are left off");
    }
    return company;
}

void Printing::PrintBill(std::string amountText, std::string taxText) {
    const std::string amount = fromOutside(amountText, "PrintBill");
    const std::string taxNumber = fromOutside(taxText, "PrintBill");
    State& st = station().state();
    const Settings& cfg = station().settings();
    const double value = Val(amount);
    if (value == 0 && !st.gForcePrintBill) return;
    st.gForcePrintBill = false;
    receiptPrinterPort();

    const Dialect dialect = ChooseDialect(cfg);
    const DialectBytes& d = kDialects[static_cast<int>(dialect)];
    const HeaderChoice& header = kHeaders[ModeRow(cfg.gBillMode)][static_cast<int>(dialect)];

    // Each write goes out by itself; a write that fails is skipped and the next one tried.
    auto write = [&](std::string_view bytes) { writePrinter(bytes); };
    auto line = [&](std::string_view utf8) {
        write(std::string(d.linePrefix) + big5(utf8) + std::string(d.lineEnd));
    };

    if (!d.start.empty() && (header.isHeader || !d.startOnlyWithHeader)) write(d.start);
    const int feeds = header.isHeader ? d.feedsWithHeader : d.feedsWithoutHeader;
    for (int i = 0; i < feeds; ++i) write("\n");
    const ReceiptCompany company = companyLines(cfg.gBillMode);
    for (const HeaderLine& h : header.lines) {
        const std::string* value = nullptr;
        switch (h.source) {
            case Source::Blank:
                write(d.blankLine);
                continue;
            case Source::Fixed:
                break;
            case Source::BillData:
                value = &cfg.gBillData[static_cast<size_t>(h.billData)];
                break;
            case Source::TaxNumber:
                value = &company.taxNumber;
                break;
            case Source::Address:
                value = &company.address;
                break;
            case Source::Tel:
                value = &company.tel;
                break;
        }
        // A company line the site does not give is left off rather than printed half empty.
        const bool fromSite = h.source != Source::Fixed && h.source != Source::BillData;
        if (fromSite && value->empty()) continue;
        line(std::string(h.text) + (value ? *value : std::string()));
    }

    const DateTime now = station().loop().now();
    line(d.dateWithLeadingZeros
             ? now.format("yyyy-MM-dd HH:mm")
             : " " + std::to_string(now.year) + "-" + std::to_string(now.month) + "-" +
                   std::to_string(now.day) + " " + std::to_string(now.hour) + ":" +
                   std::to_string(now.minute) + ":" + std::to_string(now.second));
    if (header.blankAfterDateLine) write(d.blankLine);
    line("統一編號：" + taxNumber);
    if (cfg.gPrintBillLoginTime == 1) {
        if (auto entry = ParseDateTimeText(st.gLogInTime))
            line("進場：" + NoZeros(*entry, '/', false));
        line("離場：" + NoZeros(now, '/', false));
    }
    line("======================");
    if (amount == "0") {
        line("停車費  $10 TX");
        line("紅利折抵  $-10 TX");
    } else {
        line("停車費  $" + amount + " TX");
    }
    line("======================");
    line("總計：" + amount + " 元");
    // A card part larger than the receipt's amount cannot belong to it: it is left off rather
    // than printing a negative cash part.
    int32_t card = st.gCardPayMoney;
    if (card > value) {
        station().WrErrLog(kErrCardAboveAmount, "PrintBill",
                           " card part " + std::to_string(card) + " above the amount " +
                               QuotedOutside(amount) + ", left off");
        card = 0;
    }
    line("現金付款：" + NumberText(value - card) + " 元");
    if (card != 0) line("一卡通付款：" + std::to_string(card) + " 元");
    write(d.end);
}

}  // namespace ps
