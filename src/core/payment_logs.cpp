#include "core/payment_logs.h"

#include "core/station.h"

namespace ps {

// Filled by the payment-log work.
void PaymentLogs::WrToLog(const std::string&) {}
void PaymentLogs::WrToLog_Member(const std::string&) {}
void PaymentLogs::WrToPaperLog(const std::string&) {}
void PaymentLogs::WrToPaperLog_Member(const std::string&) {}

}  // namespace ps
