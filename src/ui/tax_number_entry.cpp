// Tax-number entry on the e-invoice panel: digits, clear and backspace edit the buyer tax
// number in Label29 and keep the panel's input window open.
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/screen.h"

namespace ps {

namespace {

constexpr std::string_view kTaxPrompt = "您的統一編號是：";
constexpr size_t kTaxDigits = 8;

}  // namespace

void CustomerInterface::TaxNumberEntry(const KeyEvent& key) {
    State& st = state();
    const Settings& s = settings();
    Control& number = ctl("Label29");
    Control& touch = ctl("frm_Touch");
    auto mirror = [&] {
        if (touch.visible())
            ctl("frm_Touch.Lab_Msg").setCaption(std::string(kTaxPrompt) + number.caption());
    };
    if (key.role == KeyRole::PadDigit || key.role == KeyRole::TopDigit) {
        const int digit = key.code - (key.role == KeyRole::PadDigit ? 96 : 48);
        st.gCardReaderBusy = false;
        if (number.caption().size() < kTaxDigits)
            number.setCaption(number.caption() + static_cast<char>('0' + digit));
        st.gBillTimeLeft = s.gSetBillTime;
        if (s.gEnTouchForm == 1 && s.gMetalCom == 0) touch.setVisible(true);
        ctl("Picture7").setVisible(false);
        mirror();
    } else if (key.role == KeyRole::Clear) {
        st.gBillTimeLeft = s.gSetBillTime;
        number.setCaption("");
        ctl("Label89").setCaption("");
        mirror();
    } else if (key.role == KeyRole::Backspace && !number.caption().empty()) {
        st.gBillTimeLeft = s.gSetBillTime;
        std::string shorter = number.caption();
        shorter.pop_back();
        number.setCaption(shorter);
        mirror();
    }
    // The touch screen confirms no number or a whole one, never a partial one.
    if (touch.visible()) {
        const size_t n = number.caption().size();
        ctl("frm_Touch.Label65").setVisible(n == 0 || n >= kTaxDigits);
    }
}

}  // namespace ps
