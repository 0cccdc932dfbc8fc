#include "platform/qt/qt_coin_machine.h"

#include <dlfcn.h>

#include <mutex>

namespace ps {
namespace {

// Where PostMessageA delivers: the kiosk of the loaded library, none before or after it.
std::mutex gPostMutex;
Kiosk* gPostKiosk = nullptr;

using OpenFn = int32_t (*)(int32_t);
using StartFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
using SetFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t);
using CloseFn = int32_t (*)();

class LoadedCoinMachine : public CoinMachineLibrary {
  public:
    LoadedCoinMachine(void* handle, OpenFn open, StartFn start, SetFn set, CloseFn close,
                      Kiosk& kiosk)
        : handle_(handle), open_(open), start_(start), set_(set), close_(close) {
        std::lock_guard lock(gPostMutex);
        gPostKiosk = &kiosk;
    }
    // The library stays loaded: a thread of its own may still be running in it.
    ~LoadedCoinMachine() override {
        std::lock_guard lock(gPostMutex);
        gPostKiosk = nullptr;
        (void)handle_;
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
    void* handle_;
    OpenFn open_;
    StartFn start_;
    SetFn set_;
    CloseFn close_;
};

template <class Fn>
Fn Symbol(void* handle, const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

std::unique_ptr<CoinMachineLibrary> LoadCoinMachineLibrary(
    const std::filesystem::path& path, Kiosk& kiosk,
    const std::function<void(const std::string&)>& log) {
    auto notFitted = [&](const std::string& why) -> std::unique_ptr<CoinMachineLibrary> {
        log("coin validator library " + why + "; the coin validator is not fitted");
        return std::make_unique<NotFittedCoinMachine>();
    };
    if (path.empty())
        return notFitted("not named (PaymentManager= in [Libraries] of Platform.ini)");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        return notFitted(path.string() + " not loaded: " + (err ? err : "unknown error"));
    }
    auto open = Symbol<OpenFn>(handle, "openpaymentmanagerex");
    auto start = Symbol<StartFn>(handle, "startpaymentmanager");
    auto set = Symbol<SetFn>(handle, "setpaymentmanager");
    auto close = Symbol<CloseFn>(handle, "closepaymentmanager");
    if (!open || !start || !set || !close) {
        dlclose(handle);
        return notFitted(path.string() +
                         " lacks one of openpaymentmanagerex, startpaymentmanager, "
                         "setpaymentmanager, closepaymentmanager");
    }
    return std::make_unique<LoadedCoinMachine>(handle, open, start, set, close, kiosk);
}

}  // namespace ps

// The window message of a coin, from any thread of the library: only queued here, handled by the
// window procedure on the station's loop.
extern "C" __attribute__((visibility("default"))) int32_t PostMessageA(int32_t hWnd, uint32_t Msg,
                                                                       int32_t wParam,
                                                                       int32_t lParam) {
    std::lock_guard lock(ps::gPostMutex);
    if (!ps::gPostKiosk) return 0;
    ps::gPostKiosk->postMessage(hWnd, ps::WindowMessage{Msg, wParam, lParam});
    return 1;
}
