// The car park's answers to the payment reports a station sends, one table for the demo's
// paystation-sim and for the tests: every live report ("PayInfo?", "PayInfo3?" of the
// fixed-discount key, "PayInfoIPass?", "PayInfoCCC?") gets its "RePayInfo", every stored one
// ("PayInfo2?", "PayInfoIPass2?") its "RePayInfo2?OK". A report left unanswered is sent twice,
// filed in ReSend and replayed at the next start.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "sim/car_park_server.h"

namespace ps::sim {

inline constexpr std::array<std::string_view, 4> kLivePaymentReports = {
    "PayInfo", "PayInfo3", "PayInfoIPass", "PayInfoCCC"};
inline constexpr std::array<std::string_view, 2> kStoredPaymentReports = {"PayInfo2",
                                                                          "PayInfoIPass2"};

struct PaymentReportAnswers {
    // Each live report is acknowledged this much later (0: at once).
    int ackLateMs = 0;
    // The live reports of this pay code are taken as lost on the link: never answered.
    std::string loseCode;
    // Hears what the car park does with each report: "sends: ACK", "sends (in N ms): ACK",
    // "sent: ACK" when a late one goes, "lost on the link: the report of CODE".
    std::function<void(const std::string&)> said;
};

// Scripts `server` to answer every payment report kind as above.
void AnswerPaymentReports(CarParkServer& server, PaymentReportAnswers how = {});

}  // namespace ps::sim
