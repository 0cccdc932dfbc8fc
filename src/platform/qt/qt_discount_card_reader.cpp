// The motorised discount-card reader's library (CRT_R1.dll), loaded.
#include "platform/qt/qt_card_libraries.h"
#include "platform/qt/vendor_library.h"

namespace ps {
namespace {

// Thirteen calls, each forwarded unchanged to its bound pointer with no null check. The loader
// returns this object only when all thirteen were found, so a half-bound reader never reaches the
// station.
class LoadedDiscountCardReader : public DiscountCardReader {
  public:
    int32_t CommOpen(char* portName) override { return open_(portName); }
    int16_t CommClose(int32_t h) override { return close_(h); }
    int16_t CRT286_GetStatus(int32_t h, uint8_t* status) override { return status286_(h, status); }
    int16_t CRT286_Eject(int32_t h) override { return eject_(h); }
    int16_t CRT310_CardSetting(int32_t h, uint8_t m1, uint8_t m2) override {
        return setting_(h, m1, m2);
    }
    int16_t CRT310_CardPosition(int32_t h, uint8_t p) override { return position_(h, p); }
    int16_t CRT310_GetStatus(int32_t h, uint8_t* s1, uint8_t* s2, uint8_t* s3) override {
        return status310_(h, s1, s2, s3);
    }
    int16_t CRT310_MovePosition(int32_t h, uint8_t p) override { return move_(h, p); }
    int16_t RF_DetectCard(int32_t h) override { return detect_(h); }
    int16_t RF_GetCardID(int32_t h, uint8_t* id4) override { return cardId_(h, id4); }
    int16_t RF_LoadSecKey(int32_t h, uint8_t sector, uint8_t sel, uint8_t* key6) override {
        return loadKey_(h, sector, sel, key6);
    }
    int16_t RF_ReadBlock(int32_t h, uint8_t sector, uint8_t block, uint8_t* data) override {
        return read_(h, sector, block, data);
    }
    int16_t RF_WriteBlock(int32_t h, uint8_t sector, uint8_t block, uint8_t* data) override {
        return write_(h, sector, block, data);
    }

    // Owns the loaded library. The pointers below stay usable only while it is held, so it must
    // live as long as the reader.
    std::unique_ptr<VendorLibrary> lib;
    // The pointer types fix how each export is called: a 32-bit handle, a 16-bit result, and a
    // 32-bit result only for CommOpen.
    int32_t (*open_)(char*) = nullptr;
    int16_t (*close_)(int32_t) = nullptr;
    int16_t (*status286_)(int32_t, uint8_t*) = nullptr;
    int16_t (*eject_)(int32_t) = nullptr;
    int16_t (*setting_)(int32_t, uint8_t, uint8_t) = nullptr;
    int16_t (*position_)(int32_t, uint8_t) = nullptr;
    int16_t (*status310_)(int32_t, uint8_t*, uint8_t*, uint8_t*) = nullptr;
    int16_t (*move_)(int32_t, uint8_t) = nullptr;
    int16_t (*detect_)(int32_t) = nullptr;
    int16_t (*cardId_)(int32_t, uint8_t*) = nullptr;
    int16_t (*loadKey_)(int32_t, uint8_t, uint8_t, uint8_t*) = nullptr;
    int16_t (*read_)(int32_t, uint8_t, uint8_t, uint8_t*) = nullptr;
    int16_t (*write_)(int32_t, uint8_t, uint8_t, uint8_t*) = nullptr;
};

}  // namespace

std::unique_ptr<DiscountCardReader> LoadDiscountCardReaderLibrary(
    const std::filesystem::path& path, const LibraryLog& log, const std::filesystem::path& home) {
    std::string why;
    // The reader is built first, so each bind writes straight into its own member pointer. If
    // anything fails, the whole object, library included, is discarded.
    auto r = std::make_unique<LoadedDiscountCardReader>();
    r->lib = VendorLibrary::open(path, "MotorReader", why, home);
    if (r->lib) {
        // l is only an alias for the thirteen binds below; r keeps ownership of the library.
        VendorLibrary& l = *r->lib;
        l.bind(r->open_, "CommOpen");
        l.bind(r->close_, "CommClose");
        l.bind(r->status286_, "CRT286_GetStatus");
        l.bind(r->eject_, "CRT286_Eject");
        l.bind(r->setting_, "CRT310_CardSetting");
        l.bind(r->position_, "CRT310_CardPosition");
        l.bind(r->status310_, "CRT310_GetStatus");
        l.bind(r->move_, "CRT310_MovePosition");
        l.bind(r->detect_, "RF_DetectCard");
        l.bind(r->cardId_, "RF_GetCardID");
        l.bind(r->loadKey_, "RF_LoadSecKey");
        l.bind(r->read_, "RF_ReadBlock");
        l.bind(r->write_, "RF_WriteBlock");
        // Any missing function leaves a non-empty text here. That text is the reason logged below,
        // and the reader is then not returned.
        why = l.missing();
        if (why.empty()) return r;
    }
    // Reached when the library did not open or a function was missing. The station gets a reader
    // that is not fitted, never a partly bound one.
    log("discount card reader library " + why + "; the discount-card reader is not fitted");
    return std::make_unique<NotFittedDiscountCardReader>();
}

}  // namespace ps
