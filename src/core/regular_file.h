// Opening a file the station keeps in its program folder: never through a symbolic link, never
// onto a file that has another name (a hard link), a folder, a fifo or a device. A link planted in
// place of such a file would have the station read whatever it points at, or blank it on a write.
//
// A file the station writes (its logs, the journal, the stored reports, markers, settings) goes
// to a file of its own under its name, in a real folder: a link found in the place of the file,
// or in the place of a working folder of the program folder, is moved aside under a free name and
// a fresh file (folder) made there, and the program folder's station is told, to say it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ps {

struct RegularFile {
    int fd = -1;
    // When fd is -1: refused (a link of either kind, or not a regular file) or what the system
    // said, in why.
    bool refused = false;
    int error = 0;
    std::string why;
};

// flags as for open(2) (O_RDONLY, O_RDWR, O_CREAT ...); O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are
// added. The caller closes fd.
RegularFile OpenRegularFile(const std::filesystem::path& file, int flags, mode_t mode = 0644);

// A link found where the station writes, and where it went.
struct MovedAside {
    std::filesystem::path from;
    std::filesystem::path to;  // empty: it could not be moved (error), and nothing was written
    std::string what;          // "a symbolic link to \"...\"", "a hard link (2 names)"
    int error = 0;
};

// The program folder the writers of this thread write in, for as long as it lives: the folders
// directly in it are its working folders, and what a writer moves aside below it is told to say.
// Without one a writer still never writes through a link; it tells no one of what it moved.
class ProgramFolder {
  public:
    ProgramFolder(std::filesystem::path home, std::function<void(const MovedAside&)> say);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& home() const { return home_; }
    void say(const MovedAside& m) const { say_(m); }
    const ProgramFolder* earlier() const { return earlier_; }

  private:
    std::filesystem::path home_;  // absolute
    std::function<void(const MovedAside&)> say_;
    ProgramFolder* earlier_;  // the one made before it on this thread, still living
};

// The free name of wanted, wanted.2, wanted.3, ... that no file holds yet, so nothing kept aside
// earlier is ever overwritten.
std::filesystem::path FreeName(const std::filesystem::path& wanted);

// The folder a file of the station's goes in is a real folder: a working folder that is a
// symbolic link (or a link to one) is moved aside under the free name of folder.link and an empty
// folder made in its place. The program folder itself, and folders elsewhere, are as they are.
// False, with errno, when a link could not be moved aside.
bool RealFolder(const std::filesystem::path& folder);
// Makes a working folder the station writes into: a real folder (RealFolder), made with its
// parents where missing; ec says why it could not be made.
void MakeRealFolder(const std::filesystem::path& folder, std::error_code& ec);
// Why a file was not opened: a link in its place that could not be moved aside.
std::string LinkNotMovedAside(int error);

// Makes a file's name the station's own to write: in a real folder, and a symbolic link or a
// hard link in its place is moved aside under the free name of aside (file.link when empty);
// moved, when given, hears whether one was. False, with errno, when the link is still there.
bool OwnName(const std::filesystem::path& file, const std::filesystem::path& aside = {},
             bool* moved = nullptr);

// Moves what is at name aside under the free name of wanted, and tells the program folder's
// station what it was; false, with errno, when it could not.
bool MoveAside(const std::filesystem::path& name, const std::filesystem::path& wanted,
               std::string what);

// Opens a file the station writes, as OpenRegularFile does, once OwnName made its name its own:
// with O_CREAT a fresh file is made where a link was.
RegularFile OpenOwnFile(const std::filesystem::path& file, int flags, mode_t mode = 0644,
                        const std::filesystem::path& aside = {});

}  // namespace ps
