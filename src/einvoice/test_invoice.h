// The test e-invoice the operator prints from the keypad and from the settings screen: fixed
// numbers that no real sale carries (the placeholder number passes the duplicate guard every
// time), in the invoice period of the day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ps {

struct TestInvoice {
    std::string_view number = "AB12345678";
    std::string_view randomCode = "1234";
    std::string_view sellerTaxNumber = "12345678";
    std::string_view buyerTaxNumber = "87654321";
    int16_t amount = 30;
    std::string_view companyInfo = "測試公司 測試停車場 02-00000000";
};
inline constexpr TestInvoice kTestInvoice{};

// The current two-month invoice period: the year of the Republic and its first month ("11503").
inline std::string TestInvoicePeriod(const DateTime& now) {
    const int month = now.month % 2 == 1 ? now.month : now.month - 1;
    return std::to_string(now.year - 1911) + (month < 10 ? "0" : "") + std::to_string(month);
}

}  // namespace ps
