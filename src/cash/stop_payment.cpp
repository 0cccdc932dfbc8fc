// A stop asked for while a payment is under way (a stop signal, the settings screen's close, the
// operator's exit): the acceptors go off and the payment is finished as its countdown's end
// finishes it, its change paid and its report sent, before the program ends. The wait is
// bounded: what is still open then stays in the journal for the next start.
#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "core/conversions.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {

bool Cash::FinishPaymentBeforeStop(double maxSeconds) {
    Station& s = station();
    auto& st = s.state();
    auto& screen = s.screen();
    Reporting& rep = s.reporting();
    auto taking = [&] {
        return st.gPaySession && !screen["Lab_ID"].tag().empty() && Timer2().enabled() &&
               !Timer9().enabled();
    };
    auto hasMoney = [&] {
        return rep.PaymentHasMoney() ||
               Val(screen["Lab_Pay"].caption()) > Val(screen["Lab_Pay"].tag());
    };
    auto busy = [&] {
        return Timer9().enabled() || Timer21().enabled() || mHopperBusy ||
               !cf7000().mCF7000Cmd().empty() || rep.LiveReportWaiting() ||
               (!screen["Lab_ID"].tag().empty() && hasMoney());
    };
    if (!taking() && !busy()) return true;
    const std::string id = screen["Lab_ID"].caption();
    s.AddList3Debug(" -1 Form_Unload stop during payment " + id + ": finished first");
    s.WrErrLog(-1, "Form_Unload",
               " stop asked during payment " + id +
                   ": acceptors off, the payment finished as its countdown's end finishes it");
    const int64_t until = s.loop().monotonicMs() + static_cast<int64_t>(maxSeconds * 1000);
    if (taking()) {
        StopTakingMoney();
        // A coin already on its way is credited first (its report's quiet gap, the credit).
        s.Delay(0.3);
        if (taking()) {
            // The countdown's own end, now: acceptors off, the report of what was paid.
            st.gCoinTimeLeft = 0;
            Timer2_Timer();
        }
    }
    while (busy() && s.loop().monotonicMs() < until) s.Delay(0.1);
    const bool done = !busy();
    if (!done) {
        s.WrErrLog(-1, "Form_Unload",
                   " stop during payment " + id +
                       ": not finished in time, left in PayOpen for the next start");
    }
    return done;
}

}  // namespace ps
