/*
 * Loads a library named in [Libraries] and looks up its functions with dlsym. Names that cannot be
 * found are collected, so one message can list them all.
 */
#include "platform/qt/vendor_library.h"

#include <dlfcn.h>

#include "core/outside_text.h"
#include "platform/sites_library.h"

namespace ps {

std::unique_ptr<VendorLibrary> VendorLibrary::open(const std::filesystem::path& path,
                                                   const std::string& key, std::string& why,
                                                   const std::filesystem::path& home) {
    // An empty path means the key was never set, so the message names the key.
    if (path.empty()) {
        why = "not named (" + key + "= in [Libraries] of Platform.ini)";
        return nullptr;
    }
    void* handle = LoadSitesLibrary(path, home, why);
    if (!handle) return nullptr;
    return std::unique_ptr<VendorLibrary>(new VendorLibrary(handle, path));
}

VendorLibrary::~VendorLibrary() {
    if (!keep_) dlclose(handle_);
}

void* VendorLibrary::symbol(const char* name) {
    void* fn = dlsym(handle_, name);
    // Each missing name is appended with a comma between: "a" becomes "a, b".
    if (!fn) missing_ += (missing_.empty() ? "" : ", ") + std::string(name);
    return fn;
}

std::string VendorLibrary::missing() const {
    return missing_.empty() ? std::string() : path_.string() + " lacks " + missing_;
}

}  // namespace ps
