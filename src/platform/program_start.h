// Starting a program the site named, as judged (core/sites_place.h): the very file opened is run,
// never what its name leads to by then, in the background, without a shell and without waiting.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ps {

class Folder;
using SitesPlace = Folder;  // core/sites_place.h

// Runs the program with args (its own name first, as the path was named), in workingFolder when
// not empty. False, why saying what the system said, when it could not be started.
bool StartJudgedProgram(const SitesPlace& program, const std::vector<std::string>& args,
                        const std::filesystem::path& workingFolder, std::string& why);

}  // namespace ps
