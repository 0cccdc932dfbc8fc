// A vendor's shared library named in [Libraries] of Platform.ini, opened with dlopen; its
// functions are taken by name with C linkage. Every library of the real platform is loaded
// through here, so a missing key, a library that does not load and a missing function read the
// same in the operator's log.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace ps {

class VendorLibrary {
  public:
    // The library at path (platform/sites_library.h: only the site's word, below home when
    // relative); null with why set when no path is named (key is the [Libraries] key), it is not
    // the site's or it does not load.
    static std::unique_ptr<VendorLibrary> open(const std::filesystem::path& path,
                                               const std::string& key, std::string& why,
                                               const std::filesystem::path& home = {});
    ~VendorLibrary();
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    // Takes a function by name; a missing one is noted for missing().
    template <class Fn>
    void bind(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(symbol(name));
    }
    // Empty when every bound function was found, else "<path> lacks a, b".
    std::string missing() const;
    // The library stays loaded after this object is gone: a thread of its own may still run in
    // it (the coin validator's does).
    void keepLoaded() { keep_ = true; }

  private:
    VendorLibrary(void* handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}
    void* symbol(const char* name);

    void* handle_;
    std::filesystem::path path_;
    std::string missing_;
    bool keep_ = false;
};

}  // namespace ps
