// The card intake module's library (D3k_Dll.dll), loaded.
#include "platform/qt/qt_card_libraries.h"
#include "platform/qt/vendor_library.h"

namespace ps {
namespace {

// Each of the five calls goes straight to the function pointer bound from the library, with no
// null check. The loader hands this object out only when every function was found.
class LoadedCardIntake : public CardIntakeModule {
  public:
    int32_t D3000_CommOpen(char* portName) override { return open_(portName); }
    int32_t D3000_CommClose(int32_t handle) override { return close_(handle); }
    int32_t D3000_QueryState(int32_t handle, uint8_t a, uint8_t* state, char* reply) override {
        return query_(handle, a, state, reply);
    }
    int32_t D3000_EjectCardFront(int32_t handle, uint8_t a, char* reply) override {
        return eject_(handle, a, reply);
    }
    int32_t D3000_CaptureCardOut(int32_t handle, uint8_t a, char* reply) override {
        return capture_(handle, a, reply);
    }

    // Holds the library loaded for as long as this object lives, because the five pointers below
    // point into it.
    std::unique_ptr<VendorLibrary> lib;
    int32_t (*open_)(char*) = nullptr;
    int32_t (*close_)(int32_t) = nullptr;
    int32_t (*query_)(int32_t, uint8_t, uint8_t*, char*) = nullptr;
    int32_t (*eject_)(int32_t, uint8_t, char*) = nullptr;
    int32_t (*capture_)(int32_t, uint8_t, char*) = nullptr;
};

}  // namespace

std::unique_ptr<CardIntakeModule> LoadCardIntakeLibrary(const std::filesystem::path& path,
                                                        const LibraryLog& log,
                                                        const std::filesystem::path& home) {
    std::string why;
    // The object is made before the library opens, so that bind can fill its pointers in place. On
    // any failure it is dropped, and a not-fitted module is returned instead.
    auto m = std::make_unique<LoadedCardIntake>();
    m->lib = VendorLibrary::open(path, "CardIntake", why, home);
    if (m->lib) {
        m->lib->bind(m->open_, "D3000_CommOpen");
        m->lib->bind(m->close_, "D3000_CommClose");
        m->lib->bind(m->query_, "D3000_QueryState");
        m->lib->bind(m->eject_, "D3000_EjectCardFront");
        m->lib->bind(m->capture_, "D3000_CaptureCardOut");
        // An empty missing() is taken as all five functions found. Otherwise its text becomes the
        // reason that is logged.
        why = m->lib->missing();
        if (why.empty()) return m;
    }
    // why holds either the reason the library did not open or the text from missing(). Each failed
    // call logs exactly one line.
    log("card intake library " + why + "; the card intake module is not fitted");
    return std::make_unique<NotFittedCardIntake>();
}

}  // namespace ps
