// A bounded HTTP GET for the few pictures the station loads from its server (the entry photo):
// the answer arrives later on the event loop, and a fetch that grows past its size or outlasts
// its time fails instead of holding the station.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ps {

class HttpFetch {
  public:
    struct Limits {
        size_t maxBytes = 0;
        int timeoutMs = 0;
    };
    using Done = std::function<void(bool ok, std::string body)>;

    virtual ~HttpFetch() = default;
    // Starts one GET. `done` runs later on the loop exactly once: ok with the body of a 200
    // answer, or not ok when the address fails, the answer is no 200, the body passes maxBytes
    // or the time passes timeoutMs.
    virtual void get(const std::string& url, Limits limits, Done done) = 0;
};

}  // namespace ps
