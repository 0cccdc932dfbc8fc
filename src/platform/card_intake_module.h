// The library of the card intake module (D3k_Dll.dll) as the station calls it: a handle from the
// open (0: not open), the module's state byte, and the two moves of the card. Query results are
// 0 on success. A machine without the library has a module that never opens.
#pragma once

#include <cstdint>

namespace ps {

class CardIntakeModule {
  public:
    virtual ~CardIntakeModule() = default;
    virtual int32_t D3000_CommOpen(char* portName) = 0;
    virtual int32_t D3000_CommClose(int32_t handle) = 0;
    virtual int32_t D3000_QueryState(int32_t handle, uint8_t a, uint8_t* state, char* reply) = 0;
    // The card out at the front, to the driver.
    virtual int32_t D3000_EjectCardFront(int32_t handle, uint8_t a, char* reply) = 0;
    // The card taken in and kept.
    virtual int32_t D3000_CaptureCardOut(int32_t handle, uint8_t a, char* reply) = 0;
};

class NotFittedCardIntake : public CardIntakeModule {
  public:
    int32_t D3000_CommOpen(char*) override { return 0; }
    int32_t D3000_CommClose(int32_t) override { return -1; }
    int32_t D3000_QueryState(int32_t, uint8_t, uint8_t*, char*) override { return -1; }
    int32_t D3000_EjectCardFront(int32_t, uint8_t, char*) override { return -1; }
    int32_t D3000_CaptureCardOut(int32_t, uint8_t, char*) override { return -1; }
};

}  // namespace ps
