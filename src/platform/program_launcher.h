// Starting an outside program (the payment recorder) without a shell: the program and its
// arguments go to the system as a list, so no argument is ever read as a command.
#pragma once

#include <string>
#include <vector>

namespace ps {

class ProgramLauncher {
  public:
    virtual ~ProgramLauncher() = default;

    // Starts the program in the background and does not wait for it; false when it could not
    // be started.
    virtual bool startDetached(const std::string& program,
                               const std::vector<std::string>& args) = 0;
};

}  // namespace ps
