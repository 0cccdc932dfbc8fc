// The NRI coin validator's vendor library on Linux: the shared library named by PaymentManager=
// in [Libraries] of Platform.ini, loaded with dlopen, its four functions taken by name with C
// linkage and 32-bit arguments. The library posts each coin to the main window through
// PostMessageA, which this program exports: it queues the message for the window procedure and
// may be called from any thread of the library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/coin_machine_library.h"
#include "platform/kiosk.h"

extern "C" int32_t PostMessageA(int32_t hWnd, uint32_t Msg, int32_t wParam, int32_t lParam);

namespace ps {

// The library at path, or a validator that is not fitted when there is no path, the library does
// not load or a function is missing; log gets one line for that. Coins it posts go to kiosk.
std::unique_ptr<CoinMachineLibrary> LoadCoinMachineLibrary(
    const std::filesystem::path& path, Kiosk& kiosk,
    const std::function<void(const std::string&)>& log, const std::filesystem::path& home = {});

}  // namespace ps
