// AddressSanitizer's settings for the harnesses, wherever they run (CI, fuzz/run.sh, by hand).
// Freed memory is held back 16 MB deep instead of 256 MB: far more than one input frees, so a use
// after free is still caught, while the station's many small strings no longer keep mapping fresh
// pages (about half the time of a harness went to page faults).
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
