/*
 * Adapts StartJudgedProgram to the ProgramLauncher interface, passing an empty braced value as its
 * third argument.
 */
#include "platform/qt/qt_program_launcher.h"

#include "platform/program_start.h"

namespace ps {
namespace {

class QtProgramLauncher : public ProgramLauncher {
  public:
    bool startDetached(const SitesPlace& program, const std::vector<std::string>& args,
                       std::string& why) override {
        // Both the result and any reason left in why come straight from StartJudgedProgram.
        return StartJudgedProgram(program, args, {}, why);
    }
};

}  // namespace

std::unique_ptr<ProgramLauncher> MakeQtProgramLauncher() {
    return std::make_unique<QtProgramLauncher>();
}

}  // namespace ps
