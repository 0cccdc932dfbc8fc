#!/usr/bin/env bash
# Every file the station opens by name goes through its opener (src/core/regular_file.*: a
# regular file only, never waited on, bounded, a link followed only where the site made it).
# This lists each place under src/ that opens a file by name some other way and fails on any
# that is not on the short list below of places that must stay as they are.
#
#   tests/code/files_opened_by_path.sh [source folder]
set -u
src=${1:-$(cd "$(dirname "$0")/../../src" && pwd)}

# What opens a file by its name: the C and C++ libraries, the system calls, Qt's files, pictures,
# movies, settings, media and pages by name, libraries, databases, copies and saves.
pattern='std::(basic_)?[io]?fstream|\b(fopen|freopen|popen|creat|mkstemp|dlopen|sqlite3_open(_v2)?)[[:space:]]*\(|(^|[^A-Za-z0-9_])::open(at2?)?[[:space:]]*\(|\bopenat2?[[:space:]]*\(|\bQ(File|SaveFile|TemporaryFile|Settings|Movie|ImageReader|ImageWriter|MediaPlayer|FontDatabase::addApplicationFont)\b|\bQ(Image|Pixmap|Icon)[[:space:]]*(\(|[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\()[[:space:]]*(QString|QLatin1String|"|[A-Za-z_]*([Ff]ile|[Pp]ath|[Nn]ame)\b)|\.(load|save)[[:space:]]*\([[:space:]]*(QString|"|[A-Za-z_]*([Ff]ile|[Pp]ath)\b)|\bset(Source|FileName|OutputFileName)[[:space:]]*\(|std::filesystem::copy(_file)?\b|\bfs::copy(_file)?\b'

# The places that stay: file, what on its line, and why.
allowed=(
  'core/file_sync.cpp|::open(dir|a folder opened to sync its entries, never a file'"'"'s bytes'
  'platform/instance_lock.cpp|::open(|the lock file, held open and locked for the station'"'"'s life'
  'core/sites_place.cpp|openat(|a place the site names, walked a name at a time, each link judged on the way'
  'core/sites_place.cpp|::open(|the same walk'"'"'s start: the program folder as given, or the root'
  'platform/sites_library.cpp|dlopen(|a vendor'"'"'s library named in Platform.ini, loaded by the handle judged the site'"'"'s'
  'platform/qt/qt_media_backend.cpp|dlopen(|the system'"'"'s media library, by its soname'
  'platform/sqlite_database.cpp|sqlite3_open_v2(|SQLite opens its own database and journal'
  'platform/qt/qt_audio.cpp|QMediaPlayer|a sound streamed by the media backend in its own threads, a regular file only'
  'platform/qt/qt_audio.cpp|setSource(|the same sound'"'"'s name handed to the backend'
  'platform/qt/qt_video.cpp|QMediaPlayer|a film streamed by the media backend in its own threads, a regular file only'
  'platform/qt/qt_video.cpp|setSource(|the same film'"'"'s name handed to the backend'
  'platform/qt/qt_system_printer.cpp|setOutputFileName(|a printed document written as a PDF where Platform.ini says'
  'app/main.cpp|.save(file|a screenshot the operator asked for on the command line'
  'ui/view/site_files_view.cpp|setSource(|a page drawn from the bytes the opener read (loadResource)'
)

status=0
declare -A used=()
while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    text=${rest#*:}
    rel=${file#"$src"/}
    case "$rel" in core/regular_file.cpp | core/regular_file.h) continue ;; esac
    # A comment says what the code does; it opens nothing.
    code=${text%%//*}
    [[ "$code" =~ $pattern ]] || continue
    ok=
    for entry in "${allowed[@]}"; do
        IFS='|' read -r where what why <<<"$entry"
        if [[ "$rel" == "$where" && "$code" == *"$what"* ]]; then
            ok=1
            used[$entry]=1
        fi
    done
    if [[ -z $ok ]]; then
        echo "opened by name outside the opener: src/$rel:${rest%%:*}: $(echo "$text" | sed 's/^[[:space:]]*//')"
        status=1
    fi
done < <(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$src")

for entry in "${allowed[@]}"; do
    if [[ -z ${used[$entry]:-} ]]; then
        IFS='|' read -r where what why <<<"$entry"
        echo "listed but no longer there: src/$where: $what ($why)"
        status=1
    fi
done
[[ $status == 0 ]] && echo "every file opened by name under $src goes through the opener or is listed"
exit $status
