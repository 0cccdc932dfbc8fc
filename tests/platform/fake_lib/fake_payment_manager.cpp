// A stand-in for the NRI coin validator's vendor library, built by the tests: the four functions
// the station calls, with C linkage. Switched on, it takes one coin (FAKE_NRI_COIN_CENTS, default
// 1000) and posts it from a thread of its own through the program's PostMessageA, as the vendor's
// library does. FAKE_NRI_COINS=n: n coins at most in the life of the process (0: none).
// FAKE_NRI_KILL_AFTER_POST=1: the process is killed (SIGKILL) as the post returns. Built once
// more without setpaymentmanager to stand for a library that lacks it.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" int32_t PostMessageA(int32_t hWnd, uint32_t Msg, int32_t wParam, int32_t lParam);

namespace {

int32_t gWindow = 0;
uint32_t gMessage = 0;
std::thread gCoin;

[[maybe_unused]] int32_t CoinCents() {
    const char* v = std::getenv("FAKE_NRI_COIN_CENTS");
    return v ? std::atoi(v) : 1000;
}

// One more coin may be taken: FAKE_NRI_COINS bounds them.
[[maybe_unused]] bool CoinLeft() {
    static int taken = 0;
    const char* v = std::getenv("FAKE_NRI_COINS");
    return !v || taken++ < std::atoi(v);
}

[[maybe_unused]] bool KillAfterPost() {
    const char* v = std::getenv("FAKE_NRI_KILL_AFTER_POST");
    return v && std::strcmp(v, "1") == 0;
}

void JoinCoin() {
    if (gCoin.joinable()) gCoin.join();
}

}  // namespace

extern "C" {

int32_t openpaymentmanagerex(int32_t) {
    return 0;
}

int32_t startpaymentmanager(int32_t window, int32_t message, int32_t, int32_t, int32_t) {
    gWindow = window;
    gMessage = static_cast<uint32_t>(message);
    return 1;
}

#ifndef FAKE_LACKS_SET
int32_t setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t) {
    if (a == 0 && b == 0) {
        JoinCoin();
        if (!CoinLeft()) return 0;
        const int32_t window = gWindow, cents = CoinCents();
        const uint32_t message = gMessage;
        const bool kill = KillAfterPost();
        gCoin = std::thread([=] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            PostMessageA(window, message, 17, cents);
            if (kill) ::raise(SIGKILL);
        });
        return 0;
    }
    if (a == 6 && b == 8) return 2;  // every tube holds two coins
    if (a == 1 && b == 0) return c;  // a payout pays in full
    return 0;
}
#endif

int32_t closepaymentmanager() {
    JoinCoin();
    return 0;
}
}
