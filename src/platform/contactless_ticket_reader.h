// The library of the contactless ticket reader (680api) as the station calls it: the reader's
// port, the two sector keys of the entrance tickets, the serial of the card in its field and
// blocks read and written as text. Texts and buffers are 1024 characters; a result of 1 is
// success. A machine without the library has a reader that is not fitted: nothing succeeds.
#pragma once

#include <cstdint>

namespace ps {

// The size of every text and buffer handed to the card libraries.
inline constexpr int kCardLibraryBufferSize = 1024;

class ContactlessTicketReader {
  public:
    virtual ~ContactlessTicketReader() = default;
    virtual int32_t E680_Open_ComPort(uint8_t port) = 0;
    virtual int32_t E680_Close_ComPort() = 0;
    // Key number 0 or 1, the key as 12 hex digits padded with blanks.
    virtual int32_t E680_loadkey_by_string(uint8_t keyNumber, char* key) = 0;
    // The serial of the card in the field as text into buffer.
    virtual int32_t E680_Request_CardSN(char* buffer) = 0;
    virtual int32_t E680_block_read_by_string(uint8_t block, uint8_t a, uint8_t b,
                                              char* buffer) = 0;
    virtual int32_t E680_block_write_by_string(uint8_t block, uint8_t a, uint8_t b, char* text) = 0;
};

class NotFittedTicketReader : public ContactlessTicketReader {
  public:
    int32_t E680_Open_ComPort(uint8_t) override { return 0; }
    int32_t E680_Close_ComPort() override { return 0; }
    int32_t E680_loadkey_by_string(uint8_t, char*) override { return 0; }
    int32_t E680_Request_CardSN(char*) override { return 0; }
    int32_t E680_block_read_by_string(uint8_t, uint8_t, uint8_t, char*) override { return 0; }
    int32_t E680_block_write_by_string(uint8_t, uint8_t, uint8_t, char*) override { return 0; }
};

}  // namespace ps
