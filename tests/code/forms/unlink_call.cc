/*
 * Removes the named file with POSIX unlink and returns zero on success.
 */
#include <unistd.h>
int FormUnlink(const char* name) { return unlink(name); }
