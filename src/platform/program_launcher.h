// Starting an outside program (the payment recorder) without a shell: the program and its
// arguments go to the system as a list, so no argument is ever read as a command. The program is
// the file the station judged the site's (core/sites_place.h), run by its handle.
#pragma once

#include <string>
#include <vector>

namespace ps {

class Folder;
using SitesPlace = Folder;  // core/sites_place.h

class ProgramLauncher {
  public:
    virtual ~ProgramLauncher() = default;

    // Starts the program in the background and does not wait for it; false when it could not
    // be started.
    virtual bool startDetached(const SitesPlace& program, const std::vector<std::string>& args,
                               std::string& why) = 0;
};

}  // namespace ps
