#!/usr/bin/env bash
# What the built station calls to open, run, load, make, remove, rename or change a file by its
# name: read from the symbols each object file of src/ takes from the C library, the C++ library
# and Qt, so that no spelling in the source escapes it (a call split over lines, a using
# directive, a header of another ending, a macro). Each such call is allowed only in the opener
# (core/regular_file.cpp) and in the short list of places below that must stay as they are, each
# with why. Fails on any other, on a listed place that no longer calls it, and on a source file
# under src/ that was not built (its calls would not be seen).
#
#   tests/code/calls_in_built_code.sh BUILD_SRC_DIR [SOURCE_DIR]
#
# BUILD_SRC_DIR is the build tree of src/ (build/src); SOURCE_DIR, src/ itself, is looked at only
# for sources that were not built. With SOURCE_DIR "-" and no list (PS_CODE_CHECK_NO_LIST=1) it
# judges any folder of objects: the check's own test runs it on objects made to break it.
set -u
objdir=${1:?usage: calls_in_built_code.sh BUILD_SRC_DIR [SOURCE_DIR]}
srcdir=${2:-$(cd "$(dirname "$0")/../../src" && pwd)}
command -v nm >/dev/null || { echo "nm is missing (binutils)"; exit 1; }

# What each kind of call is, by the demangled name the object file takes (nm -C).
kinds=(
  'open|^(open|open64|openat|openat64|__open_2|__open64_2|__openat_2|__openat64_2|creat|creat64|fopen|fopen64|freopen|freopen64|syscall|name_to_handle_at)$'
  'open|^std::(basic_(i|o)?fstream<.*>::(basic_(i|o)?fstream\((char const\*|std::)|open\()|basic_filebuf<.*>::open\(|__basic_file<.*>::open\()'
  'open|^(QFile::(QFile\(QString|open\(QFlags|setFileName)|QSaveFile::|QTemporaryFile::|QSettings::QSettings\(|QLockFile::|QFileSystemWatcher::add)'
  'open|^(QImage::(QImage\((QString|char const\*)|load\((QString|char const\*))|QPixmap::(QPixmap\((QString|char const\*)|load\()|QIcon::(QIcon\(QString|addFile)|QMovie::(QMovie\(QString|setFileName)|QImageReader::(QImageReader\(QString|setFileName)|QFontDatabase::addApplicationFont\()'
  'open|^(sqlite3_open|sqlite3_open_v2|sqlite3_open16)$'
  'open|^(QMediaPlayer::setSource|QTextBrowser::setSource|QWebEngineView::load|QQuickView::setSource)'
  'device|^QSerialPort::(open|setPortName)'
  'make|^(mkstemp|mkstemp64|mkostemp|mkostemp64|mkfifo|mkfifoat|mknod|mknodat|tmpfile|tmpfile64|tmpnam|tempnam)$'
  'make|^(QImage::save\(QString|QPixmap::save\(QString|QImageWriter::|QPdfWriter::QPdfWriter\(QString|QPrinter::setOutputFileName)'
  'run|^(system|popen|execl|execlp|execle|execv|execvp|execvpe|execve|execveat|fexecve|posix_spawn|posix_spawnp|fork|vfork|clone|clone3)$'
  'run|^QProcess::'
  'load|^(dlopen|dlmopen)$|^(QLibrary|QPluginLoader)::'
  'remove|^(unlink|unlinkat|remove|rmdir)$|^std::filesystem::(remove|remove_all)\(|^QFile::(remove|moveToTrash)|^QDir::(remove|rmdir|rmpath|removeRecursively)'
  'rename|^(rename|renameat|renameat2)$|^std::filesystem::rename\(|^QFile::rename|^QDir::rename'
  'folder|^(mkdir|mkdirat)$|^std::filesystem::create_director(y|ies)\(|^QDir::(mkdir|mkpath)'
  'link|^(link|linkat|symlink|symlinkat)$|^std::filesystem::(create_hard_link|create_symlink|create_directory_symlink|copy|copy_file|copy_symlink)\(|^QFile::(link|copy)'
  'change|^(chmod|fchmodat|chown|lchown|fchownat|truncate|truncate64|utime|utimes|utimensat|futimesat)$|^std::filesystem::(permissions|resize_file)\(|^std::filesystem::last_write_time\([^,]*, std::chrono'
)

# The places that stay: the source file, the kind of call, and why. The opener (the
# core/regular_file.cpp file) is the place every file of the program folder is opened, made,
# moved aside and removed, and may do them all.
allowed=(
  'core/file_sync.cpp|open|a folder opened to sync its entries to the disk, never a file'"'"'s bytes'
  'core/text_file.cpp|rename|a file written whole is written beside its name and renamed over it'
  'core/text_file.cpp|remove|the temporary file of a whole write that failed is removed'
  'core/text_file.cpp|change|the new file of a whole write keeps the mode of the one it replaces'
  'core/sites_place.cpp|open|a place the site names, walked a name at a time from the program folder or the root, each link judged on the way'
  'core/sites_place.cpp|folder|a folder the site names (the recordings'"'"'), made a name at a time on that walk'
  'platform/program_start.cpp|run|a program the site names (the pay-record script, the iPass sign-on program), run from the file judged the site'"'"'s'
  'platform/sites_library.cpp|load|a vendor'"'"'s library named in Platform.ini, loaded from the file judged the site'"'"'s'
  'platform/instance_lock.cpp|open|the lock file, held open and locked for the station'"'"'s life'
  'platform/sqlite_database.cpp|open|SQLite opens its own database and journal'
  'platform/qt/qt_media_backend.cpp|load|the system'"'"'s media library, by its soname'
  'platform/qt/qt_audio.cpp|open|a sound streamed by the media backend in its own threads, a regular file only'
  'platform/qt/qt_video.cpp|open|a film streamed by the media backend in its own threads, a regular file only'
  'platform/qt/qt_serial_port.cpp|device|a device'"'"'s serial line, the device node from Platform.ini [Ports]'
  'platform/qt/qt_system_printer.cpp|make|a printed document written as a PDF where Platform.ini says'
  'platform/qt/qt_speech.cpp|run|the speech program, by its name on the system'"'"'s path'
  'ui/view/site_files_view.cpp|open|a page drawn from the bytes the opener read (its loadResource)'
  'app/main.cpp|make|a screenshot the operator asked for on the command line'
  'app/main.cpp|folder|the program folder given on the command line, made at the first start, and Qt'"'"'s runtime folder'
  'cash/refused_reads.cpp|remove|the file of refused reads, once no read in it is left to handle'
  'cash/start_pay.cpp|remove|the pay-record script'"'"'s stop marker, taken away as a recording starts'
  'core/write_down_reserve.cpp|remove|a reserve the disk could not fill is not left half made'
  'einvoice/invoice_markers.cpp|remove|an invoice'"'"'s marker file past the days it is kept'
  'ipass/ipass_reader.cpp|remove|the sign-on program'"'"'s old answer, before it is asked again'
  'reporting/held_reports.cpp|remove|the small file that showed the disk takes a record again'
  'reporting/open_payment.cpp|remove|a link, fifo or empty folder at the journal'"'"'s name (nothing is lost), or a journal that cannot be moved aside'
  'reporting/open_payment.cpp|rename|a journal that cannot be taken back is moved aside'
  'reporting/resend_store.cpp|remove|a stored or waiting report the car park has, a waiting copy whose message is stored again, and whole writes a kill left half done'
  'reporting/resend_store.cpp|rename|a waiting copy filed back as a stored message'
  'reporting/waiting_copies_done.cpp|remove|the record of waiting copies done, once none is left'
  'server/heartbeat.cpp|rename|a stored file that cannot be replayed is moved to ReSendQuarantine'
  'ui/second_housekeeping.cpp|remove|a pay recording past the hours it is kept'
)
if [[ ${PS_CODE_CHECK_NO_LIST:-} == 1 ]]; then allowed=(); fi

status=0
declare -A used=()
# One pass of nm over every object, kept to the symbols some kind names; each is judged below.
any=
for k in "${kinds[@]}"; do any+="${any:+|}(${k#*|})"; done
objects=$(find "$objdir" -name '*.o' | wc -l)
while IFS=$'\t' read -r obj sym; do
    # build/src/CMakeFiles/<target>.dir/<folder>/<file>.o is built from src/<folder>/<file>
    rel=${obj#"$objdir"/}
    rel=${rel#CMakeFiles/}
    rel=${rel#*.dir/}
    rel=${rel%.o}
    for k in "${kinds[@]}"; do
        kind=${k%%|*}
        re=${k#*|}
        [[ "$sym" =~ $re ]] || continue
        [[ "$rel" == core/regular_file.cpp ]] && break
        ok=
        for entry in "${allowed[@]}"; do
            IFS='|' read -r where what _ <<<"$entry"
            if [[ "$rel" == "$where" && "$kind" == "$what" ]]; then
                ok=1
                used[$entry]=1
            fi
        done
        if [[ -z $ok ]]; then
            echo "$kind by name outside the opener: src/$rel calls $sym"
            status=1
        fi
        break
    done
done < <(find "$objdir" -name '*.o' -print0 | sort -z |
         xargs -0 -r nm -C --undefined-only -A 2>/dev/null |
         sed -E 's/^([^:]*\.o): *[Uw] +/\1\t/' |
         PS_ANY="$any" awk -F'\t' '$2 ~ ENVIRON["PS_ANY"]')

if ((objects == 0)); then
    echo "no object files below $objdir: build the station first"
    exit 1
fi

for entry in "${allowed[@]}"; do
    if [[ -z ${used[$entry]:-} ]]; then
        IFS='|' read -r where what why <<<"$entry"
        echo "listed but no longer there: src/$where: $what ($why)"
        status=1
    fi
done

# A source file that is not built is not seen by this check.
if [[ "$srcdir" != - ]]; then
    while IFS= read -r -d '' s; do
        r=${s#"$srcdir"/}
        if ! find "$objdir" -path "*.dir/$r.o" -print -quit | grep -q .; then
            echo "not built, so not checked: src/$r"
            status=1
        fi
    done < <(find "$srcdir" \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.C' \) -print0)
fi

[[ $status == 0 ]] && echo "every call by name in $objects object files of src/ is the opener's or listed"
exit $status
