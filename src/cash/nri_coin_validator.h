// The NRI coin validator behind its vendor library (the platform's coin-machine library): the
// library's switch call, the tube counts, and the credit of the coins it reports to the main
// window.
#pragma once

#include <cstdint>

namespace ps {

class Station;

class NriCoinValidator {
  public:
    explicit NriCoinValidator(Station& station) : station_(station) {}

    // The library's one switch: on (0, 0, 1, 0), off (0, 1, 1, 0), tube count (6, 8, n, 0),
    // payout (1, 0, cents, 0). 0 is success for on and off.
    int32_t setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d);
    // Reads the tube counts into gCoinTube and the coin-tube captions.
    void NRI_GetCoinCount();

  private:
    Station& station_;
};

}  // namespace ps
