// The library of the motorised discount-card reader with its RF module (CRT_R1.dll) as the
// station calls it. CommOpen gives a handle (0: not open); every other call takes the handle
// first and returns 0 on success.
#pragma once

#include <cstdint>

namespace ps {

class DiscountCardReader {
  public:
    virtual ~DiscountCardReader() = default;
    virtual int32_t CommOpen(char* portName) = 0;
    virtual int16_t CommClose(int32_t handle) = 0;
    virtual int16_t CRT286_GetStatus(int32_t handle, uint8_t* status) = 0;
    // Any card in the reader out at the front.
    virtual int16_t CRT286_Eject(int32_t handle) = 0;
    // Intake mode: 0x33 0x31 allowed, 0x31 0x31 refused.
    virtual int16_t CRT310_CardSetting(int32_t handle, uint8_t mode1, uint8_t mode2) = 0;
    // Where an inserted card comes to rest: 0x32 at the RF module, 0x30 elsewhere.
    virtual int16_t CRT310_CardPosition(int32_t handle, uint8_t position) = 0;
    // First byte 0x4A: a card is held at the RF module.
    virtual int16_t CRT310_GetStatus(int32_t handle, uint8_t* s1, uint8_t* s2, uint8_t* s3) = 0;
    // 0x33: the card to the retain side, kept in the machine.
    virtual int16_t CRT310_MovePosition(int32_t handle, uint8_t position) = 0;
    virtual int16_t RF_DetectCard(int32_t handle) = 0;
    virtual int16_t RF_GetCardID(int32_t handle, uint8_t* id4) = 0;
    virtual int16_t RF_LoadSecKey(int32_t handle, uint8_t sector, uint8_t keySelector,
                                  uint8_t* key6) = 0;
    virtual int16_t RF_ReadBlock(int32_t handle, uint8_t sector, uint8_t block,
                                 uint8_t* data16) = 0;
    virtual int16_t RF_WriteBlock(int32_t handle, uint8_t sector, uint8_t block,
                                  uint8_t* data16) = 0;
};

class NotFittedDiscountCardReader : public DiscountCardReader {
  public:
    int32_t CommOpen(char*) override { return 0; }
    int16_t CommClose(int32_t) override { return -1; }
    int16_t CRT286_GetStatus(int32_t, uint8_t*) override { return -1; }
    int16_t CRT286_Eject(int32_t) override { return -1; }
    int16_t CRT310_CardSetting(int32_t, uint8_t, uint8_t) override { return -1; }
    int16_t CRT310_CardPosition(int32_t, uint8_t) override { return -1; }
    int16_t CRT310_GetStatus(int32_t, uint8_t*, uint8_t*, uint8_t*) override { return -1; }
    int16_t CRT310_MovePosition(int32_t, uint8_t) override { return -1; }
    int16_t RF_DetectCard(int32_t) override { return -1; }
    int16_t RF_GetCardID(int32_t, uint8_t*) override { return -1; }
    int16_t RF_LoadSecKey(int32_t, uint8_t, uint8_t, uint8_t*) override { return -1; }
    int16_t RF_ReadBlock(int32_t, uint8_t, uint8_t, uint8_t*) override { return -1; }
    int16_t RF_WriteBlock(int32_t, uint8_t, uint8_t, uint8_t*) override { return -1; }
};

}  // namespace ps
