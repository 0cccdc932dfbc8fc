// The plus key's layout toggle between the payment-code and the space-number layout, and the
// letter-Q fixed-discount key.
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/caption_text.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

// The fixed discount the letter Q reports.
constexpr int kFixedDiscountCount = 1;
constexpr std::string_view kFixedDiscountKind = "ABCDEFGH";
constexpr std::string_view kFixedDiscountCode = "10001";

}  // namespace

void CustomerInterface::LayoutToggle() {
    if (settings().gEnMutileOBO != 1 || state().Lock || !ctl("Lab_NeedPay2").caption().empty())
        return;
    ctl("Lab_InPut").setCaption("");
    // The same steps as the return to idle's layout, to the other layout.
    ResetLayout(!ctl("Lab_OBO_Input").visible());
}

CustomerInterface::KeyFlow CustomerInterface::FixedDiscountKey() {
    State& st = state();
    const Settings& s = settings();
    const std::string typed = TrimBlanks(ctl("Lab_InPut").caption());
    if (!typed.empty()) st.mLastInput = typed;
    // A coin credited in the last seconds is still being counted.
    if (st.gCoinHoldOff > 0) return KeyFlow::End;
    // The key's own order: the changer or NRI validator goes off before the note validator.
    StopCashIntake("Form_KeyDown Q", AcceptanceWalk::AllOffNotesLast);
    station().guard("Form_KeyDown Q", [&] {
        station().reporting().SendPayInfoDiscount(
            kFixedDiscountCount, std::string(kFixedDiscountKind), std::string(kFixedDiscountCode));
    });
    station().Delay(0.2);
    ctl("Lab_InPut").setCaption(st.mLastInput);
    // Asked again as a typed code is; with the link down the send simply fails.
    ServerLink& server = station().server();
    server.SendServerText(server.Winsock1(),
                          "PayMoney?" + st.mLastInput + "?" + std::to_string(s.gMachineID) + "?OK");
    return KeyFlow::Continue;
}

}  // namespace ps
