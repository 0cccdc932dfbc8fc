// Program starts in the simulation: nothing runs; each start is kept with its arguments.
#pragma once

#include <string>
#include <vector>

#include "core/sites_place.h"
#include "platform/program_launcher.h"

namespace ps {

class SimLauncher : public ProgramLauncher {
  public:
    struct Start {
        std::string program;
        std::vector<std::string> args;
    };

    bool startDetached(const SitesPlace& program, const std::vector<std::string>& args,
                       std::string& why) override {
        starts_.push_back({program.path().string(), args});
        if (fail_) why = "cannot start " + program.path().string();
        return !fail_;
    }
    const std::vector<Start>& starts() const { return starts_; }
    // Every start fails from now on, as a missing program would.
    void setFail(bool fail) { fail_ = fail; }

  private:
    std::vector<Start> starts_;
    bool fail_ = false;
};

}  // namespace ps
