// The files of ReSend and ReSendWait: a report left waiting moved into ReSend at start-up, and
// the heartbeat replaying what ReSend holds to the server, names and contents from anywhere.
#include "fuzz_station.h"
#include "reporting/reporting.h"
#include "server/server_link.h"

namespace {

struct Server {
    std::unique_ptr<ps::TcpListener> listener;
    std::vector<std::unique_ptr<ps::TcpSocket>> peers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server& server = *new Server;  // outlives the station below
    static ps::fuzz::FuzzStation fs(
        ps::fuzz::StationSetup{{}, {}, false, [](ps::Station& s, ps::SimPlatform& p) {
                                   server.peers.clear();
                                   server.listener = p.createTcpListener();
                                   server.listener->onConnectionRequest([](int id) {
                                       server.peers.push_back(server.listener->accept(id));
                                   });
                                   server.listener->listen(3515);
                                   s.server().ReconnectBeforeSend(s.server().Winsock1(), 0.1);
                               },
                               [] { server = Server{}; }});
    fs.beginInput();
    ps::Station& s = fs.station();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the names: a report's own, an odd one, or none that ends in .txt.
    const char* names[] = {"20261212101010123_K1.txt", "x.TXT", ".txt", "20261212101010123_K1"};
    const std::string name = size ? names[data[0] % 4] : names[0];
    std::error_code ec;
    std::filesystem::create_directories(s.path("ReSend"), ec);
    std::filesystem::create_directories(s.path("ReSendWait"), ec);
    ps::fuzz::WriteBytes(s.path("ReSendWait") / name, bytes);
    ps::fuzz::WriteBytes(s.path("ReSend") / ("2" + name), bytes);
    s.reporting().RecoverPendingReports();
    (void)s.reporting().StoredReports();
    s.server().Timer1_Timer();
    fs.advance(100);
    // What was moved aside goes too: a folder growing by an input every time makes each pass
    // that looks for a free name there slower than the last.
    for (const char* f : {"ReSend", "ReSendWait", "ReSendQuarantine"})
        std::filesystem::remove_all(s.path(f), ec);
    fs.endInput();
    return 0;
}
