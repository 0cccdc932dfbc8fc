#include "platform/qt/qt_coin_machine.h"

#include <mutex>

#include "platform/qt/vendor_library.h"

namespace ps {
namespace {

// Where PostMessageA delivers: the kiosk of the loaded library, none before or after it.
std::mutex gPostMutex;
Kiosk* gPostKiosk = nullptr;
// Puts each message on disk before it is queued; held under the same lock.
CoinMachineLibrary::PostKeeper gPostKeeper;

using OpenFn = int32_t (*)(int32_t);
using StartFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
using SetFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t);
using CloseFn = int32_t (*)();

class LoadedCoinMachine : public CoinMachineLibrary {
  public:
    LoadedCoinMachine(std::unique_ptr<VendorLibrary> lib, OpenFn open, StartFn start, SetFn set,
                      CloseFn close, Kiosk& kiosk)
        : lib_(std::move(lib)), open_(open), start_(start), set_(set), close_(close) {
        // A thread of the library's own may still be running in it after the close.
        lib_->keepLoaded();
        std::lock_guard lock(gPostMutex);
        gPostKiosk = &kiosk;
    }
    ~LoadedCoinMachine() override {
        std::lock_guard lock(gPostMutex);
        gPostKiosk = nullptr;
        gPostKeeper = nullptr;
    }
    void keepPosts(PostKeeper keeper) override {
        std::lock_guard lock(gPostMutex);
        gPostKeeper = std::move(keeper);
    }

    int32_t openpaymentmanagerex(int32_t mode) override { return open_(mode); }
    int32_t startpaymentmanager(int32_t window, int32_t message, int32_t a, int32_t b,
                                int32_t c) override {
        return start_(window, message, a, b, c);
    }
    int32_t setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d) override {
        return set_(a, b, c, d);
    }
    int32_t closepaymentmanager() override { return close_(); }

  private:
    std::unique_ptr<VendorLibrary> lib_;
    OpenFn open_;
    StartFn start_;
    SetFn set_;
    CloseFn close_;
};

}  // namespace

std::unique_ptr<CoinMachineLibrary> LoadCoinMachineLibrary(
    const std::filesystem::path& path, Kiosk& kiosk,
    const std::function<void(const std::string&)>& log, const std::filesystem::path& home) {
    auto notFitted = [&](const std::string& why) -> std::unique_ptr<CoinMachineLibrary> {
        log("coin validator library " + why + "; the coin validator is not fitted");
        return std::make_unique<NotFittedCoinMachine>();
    };
    std::string why;
    auto lib = VendorLibrary::open(path, "PaymentManager", why, home);
    if (!lib) return notFitted(why);
    OpenFn open = nullptr;
    StartFn start = nullptr;
    SetFn set = nullptr;
    CloseFn close = nullptr;
    lib->bind(open, "openpaymentmanagerex");
    lib->bind(start, "startpaymentmanager");
    lib->bind(set, "setpaymentmanager");
    lib->bind(close, "closepaymentmanager");
    if (!lib->missing().empty()) return notFitted(lib->missing());
    return std::make_unique<LoadedCoinMachine>(std::move(lib), open, start, set, close, kiosk);
}

}  // namespace ps

// The window message of a coin, from any thread of the library: put on disk by the keeper before
// this returns (the library counted the coin already), then only queued, handled by the window
// procedure on the station's loop.
extern "C" __attribute__((visibility("default"))) int32_t PostMessageA(int32_t hWnd, uint32_t Msg,
                                                                       int32_t wParam,
                                                                       int32_t lParam) {
    std::lock_guard lock(ps::gPostMutex);
    if (!ps::gPostKiosk) return 0;
    ps::WindowMessage msg{Msg, wParam, lParam};
    if (ps::gPostKeeper) msg.kept = ps::gPostKeeper(msg);
    ps::gPostKiosk->postMessage(hWnd, msg);
    return 1;
}
