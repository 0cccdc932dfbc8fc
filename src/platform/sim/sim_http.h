// Simulated web server for the pictures the station fetches: answers by address on the virtual
// clock, can be slow or fail, and records every request with its limits.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_fetch.h"
#include "platform/sim/sim_event_loop.h"

namespace ps {

class SimHttp {
  public:
    explicit SimHttp(SimEventLoop& loop) : loop_(loop) {}

    struct Request {
        std::string url;
        HttpFetch::Limits limits;
    };
    // The answer for an address: a body after delayMs (status other than 200 fails).
    void serve(const std::string& url, std::string body, int64_t delayMs = 10, int status = 200);
    const std::vector<Request>& requests() const { return requests_; }

    std::unique_ptr<HttpFetch> createFetch();

  private:
    friend class SimHttpFetch;
    struct Answer {
        std::string body;
        int64_t delayMs = 10;
        int status = 200;
    };
    SimEventLoop& loop_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
};

}  // namespace ps
