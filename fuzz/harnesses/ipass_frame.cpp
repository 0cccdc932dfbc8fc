// The iPass reader's frame assembler on its own: good frames pass their check.
#include "fuzz_station.h"
#include "core/conversions.h"
#include "ipass/ipass_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ps::IPassFrameAssembler assembler;
    ps::fuzz::Arrivals arrivals(data, size);
    std::string bytes;
    int pause = 0;
    // Only pieces the assembler marks good are read; the reply is built from their bytes as hex,
    // and its length, code, status and digits are all read, so a good frame with odd fields is
    // still taken apart.
    auto look = [](const ps::IPassFrameAssembler::Piece& p) {
        if (!p.good) return;
        ps::IPassReply reply{ps::BytesToHex(p.bytes)};
        (void)reply.len();
        (void)reply.code();
        (void)reply.status();
        (void)reply.digits(1, 10000);
    };
    while (arrivals.next(bytes, pause)) {
        for (const auto& p : assembler.feed(bytes)) look(p);
        // A pause of exactly 700 also gives up what the assembler holds, and that piece is looked
        // at like the others.
        if (pause == 700) look(assembler.dropHeld());
    }
    return 0;
}
