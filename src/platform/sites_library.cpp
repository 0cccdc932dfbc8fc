#include "platform/sites_library.h"

#include <dlfcn.h>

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
    // By the handle judged: a library swapped in under the name since is never loaded.
    void* handle = ::dlopen(HandleName(library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = ::dlerror();
        why = QuotedOutside(path.string()) +
              " not loaded: " + (err ? QuotedOutside(err) : "unknown error");
    }
    return handle;
}

}  // namespace ps
