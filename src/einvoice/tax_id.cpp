// The business tax number check: the check-digit rule of Taiwan's unified business numbers with
// the divisor 5, under which numbers have been issued since 2023 (every number valid under the
// older divisor 10 stays valid).
#include "einvoice/einvoice.h"

namespace ps {

namespace {

constexpr int kWeights[8] = {1, 2, 1, 2, 1, 2, 4, 1};

}  // namespace

bool IsAllDigits(std::string_view text) {
    bool all = true;
    for (char c : text) all = all && c >= '0' && c <= '9';
    return all;
}

bool CheckTaxIdNumber(std::string_view number) {
    // Anything but eight digits is no tax number at all.
    if (number.size() != 8 || !IsAllDigits(number)) return false;
    int sum = 0;
    for (size_t i = 0; i < 8; ++i) {
        const int p = (number[i] - '0') * kWeights[i];
        sum += p > 9 ? p % 10 + p / 10 : p;
    }
    if (sum % 5 == 0) return true;
    return number[6] == '7' && (sum + 1) % 5 == 0;
}

}  // namespace ps
