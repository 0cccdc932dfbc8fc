// The test e-invoice the operator prints from the keypad and from the settings screen: fixed
// numbers that no real sale carries (the placeholder number passes the duplicate guard every
// time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace ps
