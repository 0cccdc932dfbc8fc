// The e-invoice printer's status: the text of the component read as four blank-separated fields,
// shown in Label94, kept as the fault flag the heartbeat takes the station out of service with,
// and warned to the server every N-th faulty check.
#include "core/text_file.h"
#include "einvoice/einvoice.h"
#include "platform/platform.h"
#include "station/station.h"
#include "ui/screen.h"

namespace ps {

namespace {

struct Condition {
    std::string_view addition;  // appended to Label94
    bool fault;                 // sets the fault flag (else clears it)
    int warnAt;                 // warned when the count Mod N equals this Mod N
    std::string_view warning;   // after "<ParkName> <MachineID>"
};

constexpr Condition kConditions[] = {
    {" 上蓋開啟", true, 1, "號繳費站，電子發票熱感印表機發生錯誤 - 上蓋開啟，請盡速檢查。?OK"},
    {" 紙未定位", true, 2, "號繳費站，電子發票熱感印表機發生錯誤 - 熱感紙未定位，請盡速檢查。?OK"},
    {" 快沒紙", false, 1,
     "號繳費站，電子發票熱感印表機紙張警示 - 快沒有熱感紙了，請盡速派人員更換。?OK"},
    {" 沒有紙", true, 1,
     "號繳費站，電子發票熱感印表機發生錯誤 - 已經沒有熱感紙可列印，請盡速檢查。?OK"},
};
// Which condition counts and warns when several hold: paper end before near end, so a printer
// out of paper is never kept in service as merely running low.
constexpr int kWarnOrder[] = {0, 1, 3, 2};

// Character `at` (from 1) of a field, or '0' when the field is shorter.
char At(const std::vector<std::string>& fields, size_t field, size_t at) {
    if (field >= fields.size() || at > fields[field].size()) return '0';
    return fields[field][at - 1];
}

bool DigitNotZero(char c) {
    return c >= '1' && c <= '9';
}

}  // namespace

void EInvoice::CheckWPT810State() {
    const Settings& s = station().settings();
    if (s.gEInvoiceCom == 0) return;
    std::string text;
    if (auto printer = station().platform().createEInvoicePrinter())
        text = printer->ElcInvGetStaStr(s.gEInvoiceCom);
    const auto fields = SplitText(text, " ");
    Control& label = station().screen()["Label94"];

    const bool connected = !text.empty() && fields[0] != "00000000";
    std::array<bool, 4> holds{DigitNotZero(At(fields, 1, 3)), DigitNotZero(At(fields, 1, 6)),
                              At(fields, 3, 3) == '1' && At(fields, 3, 4) == '1',
                              At(fields, 3, 6) == '1' && At(fields, 3, 7) == '1'};
    if (text.empty()) holds = {};
    mWPTState[0] = connected;
    for (size_t i = 0; i < holds.size(); ++i) mWPTState[i + 1] = holds[i];
    if (!connected) {
        mWPTFault = true;
        label.setCaption("無連線");
        return;
    }
    std::string caption = "正常";
    for (size_t i = 0; i < holds.size(); ++i)
        if (holds[i]) caption += kConditions[i].addition;
    const int* first = std::find_if(std::begin(kWarnOrder), std::end(kWarnOrder),
                                    [&](int i) { return holds[static_cast<size_t>(i)]; });
    if (first == std::end(kWarnOrder)) {
        mWPTFault = false;
        mWPTWarnCount = 0;
        label.setCaption(caption);
        return;
    }
    const Condition& c = kConditions[*first];
    mWPTFault = c.fault;
    ++mWPTWarnCount;
    // N of 0 or less warns on every faulty check; no division by it.
    const int32_t n = s.gEISendWarningCount;
    if (n <= 0 || mWPTWarnCount % n == c.warnAt % n) {
        sendCentral("SendEInvoiceWarning?" + s.gParkName + " " + std::to_string(s.gMachineID) +
                    std::string(c.warning));
    }
    label.setCaption(caption + " " + std::to_string(mWPTWarnCount) + "次");
}

}  // namespace ps
