/*
 * Starts the sign-on program the station judged, with two arguments and in a fixed working folder.
 * It refuses when Platform.ini names no program.
 */
#include "platform/qt/qt_ipass_auth_tool.h"

#include "core/sites_place.h"
#include "platform/program_start.h"

namespace ps {
namespace {

class QtIPassAuthTool : public IPassAuthTool {
  public:
    explicit QtIPassAuthTool(std::filesystem::path folder) : folder_(std::move(folder)) {}

    bool start(const SitesPlace& program, const std::string& arg1, const std::string& arg2,
               std::string& why) override {
        // An unusable place fills why and starts nothing. Otherwise StartJudgedProgram sets both
        // why and the result.
        if (!program.ok()) {
            why = "no IPassAuthTool in Platform.ini [Libraries]";
            return false;
        }
        return StartJudgedProgram(program, {arg1, arg2}, folder_, why);
    }

  private:
    std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<IPassAuthTool> MakeQtIPassAuthTool(std::filesystem::path workingFolder) {
    return std::make_unique<QtIPassAuthTool>(std::move(workingFolder));
}

}  // namespace ps
