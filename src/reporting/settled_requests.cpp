// Card and Taiwan Pay requests written down as uncertain that their answer settles after all: a
// line in the error log says so, naming the request in the words of its write-down, so that staff
// pair the two and do not chase a payment the car park already has.
#include <algorithm>

#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {

namespace {

// The entry of a request of means, as sent.
auto IsRequest(PayMeans means, std::string_view request) {
    return [means, request](const auto& u) { return u.means == means && u.request == request; };
}

}  // namespace

void Reporting::RequestWrittenDown(const CardIntent& intent, std::string text) {
    // Written down twice (given up, then its payment reported): one answer settles both lines.
    if (std::any_of(uncertainRequests_.begin(), uncertainRequests_.end(),
                    IsRequest(intent.means, intent.request)))
        return;
    uncertainRequests_.push_back({intent.means, intent.request, std::move(text)});
    // Only the last few can still be answered: the terminal, reader or host holds one at a time.
    if (uncertainRequests_.size() > kUncertainRequestsKept) uncertainRequests_.pop_front();
}

void Reporting::WriteDownUncertainRequest(int number, std::string_view procedure,
                                          const OpenPayment& p, std::string_view why) {
    const std::string text = CardIntentText(p);
    station().WriteDown(number, procedure,
                        " uncertain: " + text + " (" + std::string(why) + "); not charged again");
    RequestWrittenDown(*p.inFlight, text);
}

void Reporting::RequestGoing(PayMeans means) {
    // The device or host answers one request at a time and its answer names none: from now on an
    // answer is this request's, never one written down before it.
    std::erase_if(uncertainRequests_, [&](const UncertainRequest& u) { return u.means == means; });
}

void Reporting::RequestSettled(PayMeans means, std::string_view request, std::string_view procedure,
                               std::string_view how) {
    const auto it = std::find_if(uncertainRequests_.begin(), uncertainRequests_.end(),
                                 IsRequest(means, request));
    if (it == uncertainRequests_.end()) return;
    station().WrErrLog(-1, procedure, " settled: " + it->text + " (" + std::string(how) + ")");
    uncertainRequests_.erase(it);
}

}  // namespace ps
