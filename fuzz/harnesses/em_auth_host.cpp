// The EasyCard authorisation host's replies on Winsock3: length-prefixed binary messages in any
// grouping, from a host the station has connected to.
#include "easycard/easycard.h"
#include "fuzz_station.h"

namespace {

struct Host {
    std::unique_ptr<ps::TcpListener> listener;
    std::unique_ptr<ps::TcpSocket> peer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host& host = *new Host;  // outlives the station below
    static ps::fuzz::FuzzStation fs(ps::fuzz::StationSetup{
        PS_FUZZ_DEVICE_HEARTBEAT "EMHostIP=127.0.0.1\nEMHostPort=8348\n", {}, false, [](ps::Station& s, ps::SimPlatform& p) {
            host.peer.reset();
            host.listener = p.createTcpListener();
            host.listener->onConnectionRequest([&p](int id) {
                host.peer = host.listener->accept(id);
                (void)p;
            });
            host.listener->listen(8348);
            s.easyCard().Winsock3().connect("127.0.0.1", 8348);
            p.loop().advance(100);
        },
        [] { host = Host{}; }});
    fs.beginInput();
    if (!host.peer) std::abort();
    ps::fuzz::Arrivals arrivals(data, size);
    std::string bytes;
    int pause = 0;
    while (arrivals.next(bytes, pause)) {
        host.peer->send(bytes);
        fs.advance(pause + 1);
    }
    // The host's replies are taken as they arrive (no quiet gap), and the link has no delay.
    fs.advance(100);
    fs.endInput();
    return 0;
}
