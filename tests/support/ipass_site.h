// A station with an iPass reader on COM5: the simulated reader on a timed line, the site's
// sign-on key, and the authentication program that writes the code the reader expects.
#pragma once

#include <fstream>
#include <string>

#include "core/conversions.h"
#include "ipass/ipass.h"
#include "sim/ipass_reader_sim.h"
#include "support/link_fixture.h"
#include "support/timed_line.h"

namespace ps::test {

inline constexpr int kIPassCom = 5;
inline constexpr const char* kIPassSignOnConst = "0123456789ABCDEF";

struct IPassSite : LinkStation {
    TimedLine line;
    sim::IPassReader reader;
    int64_t authStartedMs = -1;  // when the station last started the authentication program

    // Client.ini lines after the reader's own: IPassCom=5 and the park name.
    explicit IPassSite(const std::string& clientLines = "")
        : LinkStation("[Client]\nMachineID=2\nIPassCom=5\nParkName=中山停車場\n" + clientLines),
          line(platform.serial().plug(kIPassCom)),
          reader(line) {
        std::ofstream(dir.path() / "IPassSignOn.key") << kIPassSignOnConst << "\n";
        fitAuthTool("");
    }
    // The program writes the code the reader expects, followed by extra characters.
    void fitAuthTool(const std::string& extra, int64_t afterMs = 0) {
        platform.ipassAuthTool().fit(
            [this, extra, afterMs](const std::string& a1, const std::string& a2) {
                authStartedMs = loop().monotonicMs();
                auto write = [this, a1, a2, extra] {
                    std::ofstream(dir.path() / "Auth.cod")
                        << sim::IPassReader::ExpectedAuthCode(a1, a2) << extra << "\r\n";
                };
                if (afterMs == 0) return write();
                loop().scheduleIn(afterMs, write);
            });
    }
    // The car park answers the free-space query, so the link's keep-alive stops waiting on it.
    void answerFreeSpace() {
        server.on("Space", [](const auto&) {
            return std::vector<std::string>{
                sim::CarParkServer::command("SpaceData", {"100", "30", "20"})};
        });
    }
    // Start-up and the whole sign-on.
    void signOn() {
        start();
        loop().advance(30000);
    }
    IPass& ipass() { return station->ipass(); }
    const std::string& caption(const char* name) { return station->screen()[name].caption(); }
    // Virtual time of the station's first write whose payload starts with code; -1 if none.
    int64_t firstSent(const std::string& code) const {
        for (const auto& [ms, bytes] : line.heard) {
            if (bytes.size() > 6 && BytesToHex(bytes.substr(4)).rfind(code, 0) == 0) return ms;
        }
        return -1;
    }
};

}  // namespace ps::test
