// Any host may connect to the station's listener (Winsock2) and send what it likes. A peer that
// sends 64 MiB as fast as loopback carries it, of "?" (the field separator) or of plain letters,
// on the real Qt platform: wall time per flood, and "rss_growth_mb", the largest rise of the
// process's resident memory over its level before the flood, sampled while the station reads.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/qt/qt_platform.h"
#include "platform/tcp_socket.h"
#include "server/server_link.h"
#include "station/station.h"

namespace {

constexpr size_t kFlood = 64u << 20;
constexpr size_t kWrite = 1u << 20;

double ResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// A port nobody uses now on loopback.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

void Flood(int port, char byte, std::atomic<bool>& done) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string chunk(kWrite, byte);
        for (size_t sent = 0; sent < kFlood;) {
            const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), kFlood - sent), 0);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    done = true;
}

void RunFlood(benchmark::State& state, char byte) {
    const auto home = std::filesystem::temp_directory_path() / "paystation-bench-listener";
    std::filesystem::create_directories(home);
    auto platform = ps::MakeQtPlatform(home);
    ps::Station station(*platform, home);
    const int port = FreePort();
    station.settings().gServerIP = "127.0.0.1";
    station.settings().gSockPort2 = std::to_string(port);
    station.server().ConnectServerAndListen();
    auto& loop = platform->loop();
    double growth = 0;
    for (auto _ : state) {
        const double before = ResidentMb();
        std::atomic<bool> done{false};
        std::thread peer(Flood, port, byte, std::ref(done));
        // Until the peer has sent everything and the station has seen it go.
        bool seen = false;
        while (!done || !seen) {
            loop.waitUntil(loop.monotonicMs() + 5);
            seen = seen || station.server().Winsock2State() == ps::kSockConnected;
            if (done && seen && station.server().Winsock2State() != ps::kSockConnected) break;
            growth = std::max(growth, ResidentMb() - before);
        }
        peer.join();
        // The heartbeat's part: listen again for the next peer.
        station.server().ConnectServerAndListen();
    }
    state.counters["rss_growth_mb"] = growth;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFlood));
}

void BM_ListenerPlainLetters(benchmark::State& state) {
    RunFlood(state, 'a');
}
BENCHMARK(BM_ListenerPlainLetters)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ListenerSeparators(benchmark::State& state) {
    RunFlood(state, '?');
}
BENCHMARK(BM_ListenerSeparators)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
