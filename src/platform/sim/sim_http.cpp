/*
 * Answers each fetch from the table serve fills, recording the request first and calling done
 * later on the virtual loop, never inside get.
 */
#include "platform/sim/sim_http.h"

namespace ps {

class SimHttpFetch : public HttpFetch {
  public:
    explicit SimHttpFetch(SimHttp& http) : http_(http) {}

    void get(const std::string& url, Limits limits, Done done) override {
        http_.requests_.push_back({url, limits});
        auto it = http_.answers_.find(url);
        if (it == http_.answers_.end()) {
            // An address nobody serves fails after 10 ms with an empty body.
            http_.loop_.scheduleIn(10, [done] { done(false, {}); });
            return;
        }
        const SimHttp::Answer a = it->second;
        // A 500 ms answer under a 200 ms timeout fails at 200 ms; a timeout of 0 waits however
        // long.
        if (limits.timeoutMs > 0 && a.delayMs > limits.timeoutMs) {
            http_.loop_.scheduleIn(limits.timeoutMs, [done] { done(false, {}); });
            return;
        }
        // A maxBytes of 0 means no size limit; a non-200 status or a body over the limit comes
        // after the delay as a failure with no body.
        const bool ok =
            a.status == 200 && (limits.maxBytes == 0 || a.body.size() <= limits.maxBytes);
        http_.loop_.scheduleIn(a.delayMs,
                               [done, ok, body = a.body] { done(ok, ok ? body : std::string()); });
    }

  private:
    SimHttp& http_;
};

void SimHttp::serve(const std::string& url, std::string body, int64_t delayMs, int status) {
    answers_[url] = Answer{std::move(body), delayMs, status};
}

std::unique_ptr<HttpFetch> SimHttp::createFetch() {
    return std::make_unique<SimHttpFetch>(*this);
}

}  // namespace ps
