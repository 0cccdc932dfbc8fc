// The iPass sign-on code program on Linux: the program named by IPassAuthTool in Platform.ini
// [Libraries], as the station judged it, started detached in the program folder with its
// arguments as a list.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ipass_auth_tool.h"

namespace ps {

std::unique_ptr<IPassAuthTool> MakeQtIPassAuthTool(std::filesystem::path workingFolder);

}  // namespace ps
