/*
 * Opens the named file read-only with the global POSIX open and returns a descriptor, or -1.
 */
#include <fcntl.h>
int FormGlobalOpen(const char* name) { return ::open(name, O_RDONLY); }
