// The CF7000 changer's reply assembler on its own: every byte comes out once, as part of a reply
// or as dropped.
#include "cash/cf7000_reply.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ps::Cf7000ReplyAssembler assembler;
    ps::fuzz::Arrivals arrivals(data, size);
    std::string bytes, fed, out;
    int pause = 0;
    auto take = [&](const ps::Cf7000ReplyAssembler::Result& r) {
        for (const auto& reply : r.replies) {
            ps::ClassifyCf7000Reply(reply);
            out += reply;
        }
        out += r.dropped;
    };
    while (arrivals.next(bytes, pause)) {
        fed += bytes;
        take(assembler.feed(bytes));
        if (pause == 700) take(assembler.flush());
    }
    take(assembler.flush());
    if (out.size() != fed.size()) std::abort();
    return 0;
}
