#include "sim/payment_report_answers.h"

#include <memory>
#include <vector>

namespace ps::sim {

void AnswerPaymentReports(CarParkServer& server, PaymentReportAnswers how) {
    auto shared = std::make_shared<const PaymentReportAnswers>(std::move(how));
    auto say = [shared](const std::string& what) {
        if (shared->said) shared->said(what);
    };
    // Paid only for a report that leaves nothing owing; one closed with money still due (0 paid
    // after "使用現金" or "取消") is answered as owing.
    for (std::string_view report : kLivePaymentReports) {
        server.on(std::string(report), [&server, shared, say](const std::vector<std::string>& f) {
            // The pay code is the report's first field (the card reports carry their id there).
            if (!shared->loseCode.empty() && f.size() > 1 && f[1] == shared->loseCode) {
                say("lost on the link: the report of " + shared->loseCode);
                return std::vector<std::string>{};
            }
            const std::string ack = CarParkServer::payInfoAnswer(f);
            if (shared->ackLateMs > 0) {
                say("sends (in " + std::to_string(shared->ackLateMs) + " ms): " + ack);
                server.sendLater(ack, shared->ackLateMs, [say, ack] { say("sent: " + ack); });
                return std::vector<std::string>{};
            }
            say("sends: " + ack);
            return std::vector<std::string>{ack};
        });
    }
    for (std::string_view stored : kStoredPaymentReports) {
        server.on(std::string(stored), [say](const std::vector<std::string>&) {
            const std::string ack = "RePayInfo2?OK";
            say("sends: " + ack);
            return std::vector<std::string>{ack};
        });
    }
}

}  // namespace ps::sim
