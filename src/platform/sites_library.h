// A vendor's library the site names in Platform.ini [Libraries]: its code runs inside the station,
// as a program would. Loaded only where it is the site's word (core/sites_place.h: the library
// file the site's owners', writable by no one else, and every link on its way theirs), and loaded
// from the very file judged, never by its name again.
#pragma once

#include <filesystem>
#include <string>

namespace ps {

// dlopen's handle of the library at path (a relative path below home), or null with why set
// (not the site's word, not there, not loadable: what the loader said).
void* LoadSitesLibrary(const std::filesystem::path& path, const std::filesystem::path& home,
                       std::string& why);

}  // namespace ps
