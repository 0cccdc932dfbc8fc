// A place the site names by path: a program the station runs, a vendor's library it loads, a
// folder it makes and removes files in outside its own, a file a site's file points at, and the
// site's files that name such places (Platform.ini, WebLink.txt). The station runs as root on many
// sites, in a program folder others may write: a path followed through another user's link, or a
// program another user wrote, would have it run, read or remove whatever that user chose.
//
// So each is opened here, once, by walking its path a name at a time: every symbolic link on the
// way is judged as it stands and followed only where the site's owners made it (root, the
// station's own user, the program folder's owner: IsSitesLink with the program folder as holder);
// a program, a library and a file that names places must be theirs too and writable by no one
// else. What is then run, loaded, listed, made or removed goes through the handle opened here,
// never by the name again, so nothing swapped in after the look is reached.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/regular_file.h"

namespace ps {

enum class SitesUse {
    Program,     // run or loaded: a regular file of the site's owners, writable by no one else
    NamingFile,  // read for the places it names: the same owners, writable by no one else
    File,        // read: a regular file, the links on the way the site's
    Folder,      // listed, written in: a folder, the links on the way the site's
};

// What a walk opened: the handle (O_RDONLY, O_DIRECTORY for a folder, close-on-exec) and the path
// as named, for the lines that say where it is; move-only, it closes its handle. When not ok:
// error, refused (not the site's word: another user's file, or link on the way) and why, in words
// an operator acts on ("a file of another user (uid 65534)", "another user's symbolic link
// \"/srv/x/PayVideo\" to \"/root\" (uid 65534)"); the caller names the path. A folder opened so
// is a Folder the station's files are made, renamed, read and removed in (core/regular_file.h).
using SitesPlace = Folder;

// The handle as a name the system resolves to the very file opened (/proc/self/fd/N), for a call
// that takes only a name (dlopen, a program's start, a printer's output file).
std::string HandleName(const SitesPlace& place);

// Opens what path leads to for the use, judged as above. A relative path is taken below home
// (the program folder); a path below home is walked from home as it is given (the program
// folder is taken as given, link or not), any other from the root; no home: the site's owners are
// root and the station's own user (a program of the system's). make: missing folders on the
// way are made (a folder only, as any program makes one: mode 0777 less the umask).
SitesPlace OpenSitesPlace(const std::filesystem::path& path, const std::filesystem::path& home,
                          SitesUse use, bool make = false);

// A site's file that names places (Platform.ini, WebLink.txt), read whole to at most limit bytes
// where it is the site's word (SitesUse::NamingFile); error ENOENT when nothing stands there.
ReadRegular ReadNamingFile(const std::filesystem::path& file, const std::filesystem::path& home,
                           size_t limit);

}  // namespace ps
