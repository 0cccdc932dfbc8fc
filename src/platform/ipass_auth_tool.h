// The outside program that computes the iPass reader's sign-on code. Started in the program
// folder with its two arguments as a list (no shell), it writes the code to Auth.cod there; the
// station does not wait for it to end.
#pragma once

#include <string>

namespace ps {

class Folder;
using SitesPlace = Folder;  // core/sites_place.h

class IPassAuthTool {
  public:
    virtual ~IPassAuthTool() = default;
    // False when no program is fitted or it could not be started; why says which. program: the
    // one named in Platform.ini, judged the site's (core/sites_place.h); not ok when none is.
    virtual bool start(const SitesPlace& program, const std::string& arg1, const std::string& arg2,
                       std::string& why) = 0;
};

// A machine without the program.
class NoIPassAuthTool : public IPassAuthTool {
  public:
    bool start(const SitesPlace&, const std::string&, const std::string&,
               std::string& why) override {
        why = "no IPassAuthTool in Platform.ini [Libraries]";
        return false;
    }
};

}  // namespace ps
