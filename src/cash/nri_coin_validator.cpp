#include "cash/nri_coin_validator.h"

#include <string>

#include "cash/cash.h"
#include "cash/coin_acceptor.h"
#include "station/station.h"

namespace ps {
namespace {

// The validator's coins run the coin credit without the gate, the discount-card lock or the
// completion wait (the window procedure's acceptance state is its gate); they go to its tubes.
constexpr CoinAcceptorKind kNriCredit{
    "NRI", 0, false, false, false, false, false, true, false, false, "NRI_Coin_Process"};
constexpr std::string_view kTubeWord = "錢管";

// The library's tube numbers: 5 holds 5-dollar coins, 3 and 6 the 10-dollar coins, 1 the
// 50-dollar coins.
constexpr int32_t kCountCall = 6, kCountWhat = 8;
constexpr int32_t kTube5 = 5, kTube10a = 3, kTube10b = 6, kTube50 = 1;

}  // namespace

int32_t NriCoinValidator::setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d) {
    return station_.platform().coinMachine().setpaymentmanager(a, b, c, d);
}

void NriCoinValidator::NRI_GetCoinCount() {
    auto& tube = station_.state().gCoinTube;
    // Every result is taken as the 16-bit count the station keeps; a negative one is shown as
    // it comes.
    auto count = [&](int32_t n) {
        return static_cast<int16_t>(setpaymentmanager(kCountCall, kCountWhat, n, 0));
    };
    tube[0] = count(kTube5);
    // Two tubes of 10-dollar coins: each count is 16-bit, their sum is not.
    tube[1] = int{count(kTube10a)} + int{count(kTube10b)};
    tube[2] = count(kTube50);
    Screen& screen = station_.screen();
    screen["Label71(0)"].setCaption(std::to_string(tube[0]));
    screen["Label71(1)"].setCaption(std::to_string(tube[1]));
    screen["Label71(2)"].setCaption(std::to_string(tube[2]));
}

void Cash::NRI_GetCoinCount() {
    nri().NRI_GetCoinCount();
}

void Cash::NRI_Coin_Process(int16_t value) {
    // During the hardware test a coin only keeps the test alive.
    if (Timer_CheckCoinHD().enabled()) {
        station().state().gCheckCoinHDCount = 20;
        return;
    }
    CreditCoins(kNriCredit, value, kTubeWord);
}

void Cash::NRI_CoinAfterStop(int16_t value) {
    // The validator took the coin although acceptance was off: it is in the machine, so it is
    // recorded like a late coin of the serial acceptors.
    RecordLateCoin(kNriCredit, value, kTubeWord);
}

}  // namespace ps
