// The NRI coin validator behind its vendor library. The library's calls come with the
// validator's work; until then every call reports failure, as an absent library would.
#pragma once

#include <cstdint>

namespace ps {

class Station;

class NriCoinValidator {
  public:
    explicit NriCoinValidator(Station& station) : station_(station) {}

    // The library's one switch: 0 is success.
    int32_t setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d);
    // Reads the tube counts into the coin-tube captions.
    void NRI_GetCoinCount();

  private:
    [[maybe_unused]] Station& station_;
};

}  // namespace ps
