// Starting outside programs on Qt: the program and its argument list go straight to the system,
// never through a shell.
#pragma once

#include <memory>

#include "platform/program_launcher.h"

namespace ps {

std::unique_ptr<ProgramLauncher> MakeQtProgramLauncher();

}  // namespace ps
