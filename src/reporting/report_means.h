// Shared by the files that make up Reporting (the report, its watchdog, the journal, the card
// requests); not for use outside them.
#pragma once

#include <array>
#include <string_view>

#include "reporting/pay_info_messages.h"

namespace ps {

// What sets the means of payment apart in the one report skeleton.
struct MeansRule {
    PayMeans means;
    std::string_view procedure;
    // Card means gate on the caption of Lab_ID and file their stored report under it; cash and
    // discount gate on gPayCode and file under it.
    bool namedById;
    // Cash: the offline path releases a ticket card still held by the intake module or the slot.
    bool releasesTicketCard;
    // Discount: waits 1 s after the send (the acknowledgement usually comes meanwhile) instead of
    // switching the watchdog timer on.
    bool waitsAfterSend;
};

inline constexpr std::array<MeansRule, 6> kMeansRules = {{
    {PayMeans::Cash, "SendPayInfoCash", false, true, false},
    {PayMeans::Discount, "SendPayInfoDiscount", false, false, true},
    {PayMeans::IPass, "SendPayInfoIPass", true, false, false},
    {PayMeans::EasyCard, "SendPayInfoEasyCard", true, false, false},
    {PayMeans::TWPay, "SendPayInfoTWPay", true, false, false},
    {PayMeans::CreditCard, "SendPayInfoCreditCard", true, false, false},
}};

inline bool IsCardMeans(PayMeans means) {
    return means == PayMeans::IPass || means == PayMeans::EasyCard || means == PayMeans::TWPay ||
           means == PayMeans::CreditCard;
}

inline const MeansRule& RuleOf(PayMeans means) {
    for (const auto& r : kMeansRules) {
        if (r.means == means) return r;
    }
    return kMeansRules[0];
}

}  // namespace ps
