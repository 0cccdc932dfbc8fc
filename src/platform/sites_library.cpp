#include "platform/sites_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/outside_text.h"
#include "core/sites_place.h"

namespace ps {

void* LoadSitesLibrary(const std::filesystem::path& path, const std::filesystem::path& home,
                       std::string& why) {
    const SitesPlace library = OpenSitesPlace(path, home, SitesUse::Program);
    if (!library.ok()) {
        why = QuotedOutside(path.string()) + " not loaded (" + library.why + ")" +
              (library.refused ? "; only root, this station's user or the program folder's owner "
                                 "may put it there, and every link on its way"
                               : "");
        return nullptr;
    }
    // By the handle judged: a library swapped in under the name since is never loaded. The
    // loader knows a library by the name it was loaded under, so the handle stays open while the
    // station runs: its number, and so its name, is never another library's.
    const int kept = ::fcntl(library.fd(), F_DUPFD_CLOEXEC, 0);
    void* handle = kept < 0 ? nullptr
                            : ::dlopen(("/proc/self/fd/" + std::to_string(kept)).c_str(),
                                       RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = kept < 0 ? nullptr : ::dlerror();
        why = QuotedOutside(path.string()) +
              " not loaded: " + (err ? QuotedOutside(err) : "unknown error");
        if (kept >= 0) ::close(kept);
    }
    return handle;
}

}  // namespace ps
