#include "cash/nri_coin_validator.h"

namespace ps {

// Filled by the NRI validator's work.
int32_t NriCoinValidator::setpaymentmanager(int32_t, int32_t, int32_t, int32_t) {
    return -1;
}

void NriCoinValidator::NRI_GetCoinCount() {}

}  // namespace ps
