#include "cash/note_validator.h"

#include "core/conversions.h"
#include "station/station.h"

namespace ps {

NoteValidator::NoteValidator(Station& station)
    : station_(station), port_(station.platform().createSerialPort()) {}

NoteValidator::~NoteValidator() = default;

std::string NoteValidator::BuildFrame(uint8_t d1, uint8_t d2, uint8_t d3) {
    mPaperCoinSeq = !mPaperCoinSeq;
    std::string frame = {'\x02',
                         '\x08',
                         static_cast<char>(mPaperCoinSeq ? 0x10 : 0x11),
                         static_cast<char>(d1),
                         static_cast<char>(d2),
                         static_cast<char>(d3),
                         '\x03',
                         '\x00'};
    frame[7] = HexToBytes(XorChecksumBytes(std::string_view(frame)))[0];
    return frame;
}

}  // namespace ps
