// Stand-ins for the three ticket-card libraries, built by the tests, each from this one file with
// the functions of one library, C linkage and the argument types the station calls them with.
// One entrance ticket of site 0001 sits at the contactless reader; the intake module reports it
// held from its second state query until it is ejected or captured; a discount card of 3 hours
// (id 0A 1B 2C 3D, code 12345, sector key 11 22 33 44 55 66) waits at the motorised reader's RF
// module once the station lets cards in with stop position 32. What the station did is kept for
// the test, which asks through the fake_* functions of the same loaded library.
#include <cstdint>
#include <cstring>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string gMoves;  // what the station moved, one word each, in order
}  // namespace

FAKE_EXPORT const char* fake_moves() {
    return gMoves.c_str();
}

#ifdef FAKE_680API
namespace {
std::string gBlock24 = "00012026010108300000000000000000";
const char* kBlock25 = "00112233445566778899AABBCCDDEEFF";
}  // namespace
FAKE_EXPORT const char* fake_block24() {
    return gBlock24.c_str();
}
FAKE_EXPORT int32_t E680_Open_ComPort(uint8_t) {
    return 1;
}
FAKE_EXPORT int32_t E680_Close_ComPort() {
    return 1;
}
FAKE_EXPORT int32_t E680_loadkey_by_string(uint8_t, char*) {
    return 1;
}
FAKE_EXPORT int32_t E680_Request_CardSN(char* buffer) {
    std::strcpy(buffer, "1A2B3C4D88040000");
    return 1;
}
FAKE_EXPORT int32_t E680_block_read_by_string(uint8_t block, uint8_t, uint8_t, char* buffer) {
    std::strcpy(buffer, block == 24 ? gBlock24.c_str() : kBlock25);
    return 1;
}
FAKE_EXPORT int32_t E680_block_write_by_string(uint8_t block, uint8_t, uint8_t, char* text) {
    if (block != 24) return 0;
    gBlock24.assign(text, strnlen(text, 32));
    return 1;
}
#endif

#ifdef FAKE_D3K
namespace {
int gQueries = 0;
bool gHeld = true;
}  // namespace
FAKE_EXPORT int32_t D3000_CommOpen(char*) {
    return 7;
}
FAKE_EXPORT int32_t D3000_CommClose(int32_t) {
    return 0;
}
FAKE_EXPORT int32_t D3000_QueryState(int32_t, uint8_t, uint8_t* state, char*) {
    // Empty at first, so the module is armed; then the ticket is held.
    *state = ++gQueries > 1 && gHeld ? 0x06 : 0x00;
    return 0;
}
FAKE_EXPORT int32_t D3000_EjectCardFront(int32_t, uint8_t, char*) {
    gMoves += "eject ";
    gHeld = false;
    return 0;
}
FAKE_EXPORT int32_t D3000_CaptureCardOut(int32_t, uint8_t, char*) {
    gMoves += "capture ";
    gHeld = false;
    return 0;
}
#endif

#ifdef FAKE_CRT_R1
namespace {
bool gCard = true, gAtRf = false, gKeyOpen = false;
const uint8_t kKey[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
uint8_t gBlocks[3][16] = {{3}, {0x39, 0x30}, {1}};
}  // namespace
FAKE_EXPORT int32_t CommOpen(char*) {
    return 5;
}
FAKE_EXPORT int16_t CommClose(int32_t) {
    return 0;
}
FAKE_EXPORT int16_t CRT286_GetStatus(int32_t, uint8_t* status) {
    *status = 0;
    return 0;
}
FAKE_EXPORT int16_t CRT286_Eject(int32_t) {
    if (gAtRf) gMoves += "eject ";
    gAtRf = false;
    return 0;
}
FAKE_EXPORT int16_t CRT310_CardSetting(int32_t, uint8_t, uint8_t) {
    return 0;
}
FAKE_EXPORT int16_t CRT310_CardPosition(int32_t, uint8_t position) {
    // The driver's card comes in once the loop lets it reach the RF module.
    if (position == 0x32 && gCard) gAtRf = true;
    return 0;
}
FAKE_EXPORT int16_t CRT310_GetStatus(int32_t, uint8_t* s1, uint8_t* s2, uint8_t* s3) {
    *s1 = gAtRf ? 0x4A : 0x4E;
    *s2 = *s3 = 0;
    return 0;
}
FAKE_EXPORT int16_t CRT310_MovePosition(int32_t, uint8_t position) {
    if (position == 0x33 && gAtRf) {
        gMoves += "retain ";
        gAtRf = gCard = false;
    }
    return 0;
}
FAKE_EXPORT int16_t RF_DetectCard(int32_t) {
    return gAtRf ? 0 : 1;
}
FAKE_EXPORT int16_t RF_GetCardID(int32_t, uint8_t* id) {
    const uint8_t card[4] = {0x0A, 0x1B, 0x2C, 0x3D};
    std::memcpy(id, card, 4);
    return gAtRf ? 0 : 1;
}
FAKE_EXPORT int16_t RF_LoadSecKey(int32_t, uint8_t sector, uint8_t, uint8_t* key) {
    gKeyOpen = gAtRf && sector == 1 && std::memcmp(key, kKey, 6) == 0;
    return gKeyOpen ? 0 : 1;
}
FAKE_EXPORT int16_t RF_ReadBlock(int32_t, uint8_t, uint8_t block, uint8_t* data) {
    if (!gKeyOpen || block > 2) return 1;
    std::memcpy(data, gBlocks[block], 16);
    return 0;
}
FAKE_EXPORT int16_t RF_WriteBlock(int32_t, uint8_t, uint8_t block, uint8_t* data) {
    if (!gKeyOpen || block > 2) return 1;
    std::memcpy(gBlocks[block], data, 16);
    return 0;
}
#endif
