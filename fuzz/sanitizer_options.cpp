// AddressSanitizer's settings for the harnesses, wherever they run (CI, fuzz/run.sh, by hand).
// - Freed memory is held back 16 MB deep instead of 256 MB: far more than one input frees, so a
//   use after free is still caught, while the station's many small strings no longer keep mapping
//   fresh pages (about half the time of a harness went to page faults).
// - Where a block was allocated is kept 4 calls deep, and new blocks are not filled with a
//   pattern: the station allocates on every event, and both cost about a tenth of a harness's
//   time. A report still shows the whole path of the bad access; for a deeper allocation path,
//   run the crash input again with ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:malloc_context_size=4:max_malloc_fill_size=0";
}
