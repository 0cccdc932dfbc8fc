// The contactless ticket reader's library (680api), loaded.
#include "platform/qt/qt_card_libraries.h"
#include "platform/qt/vendor_library.h"

namespace ps {
namespace {

// Each method passes its arguments straight to the function resolved from the loaded library. lib
// keeps that library loaded for as long as this object exists.
class LoadedTicketReader : public ContactlessTicketReader {
  public:
    int32_t E680_Open_ComPort(uint8_t port) override { return open_(port); }
    int32_t E680_Close_ComPort() override { return close_(); }
    int32_t E680_loadkey_by_string(uint8_t keyNumber, char* key) override {
        return loadKey_(keyNumber, key);
    }
    int32_t E680_Request_CardSN(char* buffer) override { return requestSN_(buffer); }
    int32_t E680_block_read_by_string(uint8_t block, uint8_t a, uint8_t b, char* buffer) override {
        return read_(block, a, b, buffer);
    }
    int32_t E680_block_write_by_string(uint8_t block, uint8_t a, uint8_t b, char* text) override {
        return write_(block, a, b, text);
    }

    std::unique_ptr<VendorLibrary> lib;
    int32_t (*open_)(uint8_t) = nullptr;
    int32_t (*close_)() = nullptr;
    int32_t (*loadKey_)(uint8_t, char*) = nullptr;
    int32_t (*requestSN_)(char*) = nullptr;
    int32_t (*read_)(uint8_t, uint8_t, uint8_t, char*) = nullptr;
    int32_t (*write_)(uint8_t, uint8_t, uint8_t, char*) = nullptr;
};

}  // namespace

// Opens the library under the key "TicketReader680" and binds all six entry points. The loaded
// reader is returned only when missing() reports no name. Otherwise one line is logged and a
// not-fitted reader is returned, so callers always get a usable object.
std::unique_ptr<ContactlessTicketReader> LoadTicketReaderLibrary(
    const std::filesystem::path& path, const LibraryLog& log, const std::filesystem::path& home) {
    std::string why;
    auto r = std::make_unique<LoadedTicketReader>();
    r->lib = VendorLibrary::open(path, "TicketReader680", why, home);
    if (r->lib) {
        r->lib->bind(r->open_, "E680_Open_ComPort");
        r->lib->bind(r->close_, "E680_Close_ComPort");
        r->lib->bind(r->loadKey_, "E680_loadkey_by_string");
        r->lib->bind(r->requestSN_, "E680_Request_CardSN");
        r->lib->bind(r->read_, "E680_block_read_by_string");
        r->lib->bind(r->write_, "E680_block_write_by_string");
        why = r->lib->missing();
        if (why.empty()) return r;
    }
    // why holds either the reason the open failed or the missing() text, e.g. "<path> lacks
    // E680_Request_CardSN, E680_block_write_by_string".
    log("ticket reader library " + why + "; the contactless ticket reader is not fitted");
    return std::make_unique<NotFittedTicketReader>();
}

}  // namespace ps
