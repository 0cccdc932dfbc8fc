/*
 * Opens the named file read-only with an unqualified open and returns a descriptor, or -1.
 */
#include <fcntl.h>
int FormPlainOpen(const char* name) { return open(name, O_RDONLY); }
