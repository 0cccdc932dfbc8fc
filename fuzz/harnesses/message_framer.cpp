// The server link's framer: arrivals in any grouping, and the quiet link's flush.
#include "fuzz_station.h"
#include "server/message_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ps::MessageFramer framer;
    ps::fuzz::Arrivals arrivals(data, size);
    std::string bytes;
    int pause = 0;
    size_t out = 0;
    while (arrivals.next(bytes, pause)) {
        for (const auto& m : framer.feed(bytes)) out += m.size();
        if (pause == 700) {
            if (auto m = framer.flush()) out += m->size();
        }
    }
    if (auto m = framer.flush()) out += m->size();
    // Nothing comes out that did not go in.
    if (out > size) std::abort();
    return 0;
}
