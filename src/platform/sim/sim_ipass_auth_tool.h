// The iPass sign-on code program in the simulation: not fitted until a test gives it a body,
// which runs at the start (it may write Auth.cod at once or later on the virtual clock).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/sites_place.h"
#include "platform/ipass_auth_tool.h"

namespace ps {

class SimIPassAuthTool : public IPassAuthTool {
  public:
    using Body = std::function<void(const std::string& arg1, const std::string& arg2)>;

    bool start(const SitesPlace& program, const std::string& arg1, const std::string& arg2,
               std::string& why) override {
        starts_.push_back({arg1, arg2});
        programs_.push_back(program.ok() ? program.path().string() : std::string());
        if (!body_) {
            why = "no IPassAuthTool in Platform.ini [Libraries]";
            return false;
        }
        body_(arg1, arg2);
        return true;
    }
    void fit(Body body) { body_ = std::move(body); }
    const std::vector<std::pair<std::string, std::string>>& starts() const { return starts_; }
    // The program each start ran: empty where none was named.
    const std::vector<std::string>& programs() const { return programs_; }

  private:
    Body body_;
    std::vector<std::pair<std::string, std::string>> starts_;
    std::vector<std::string> programs_;
};

}  // namespace ps
