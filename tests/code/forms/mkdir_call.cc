/*
 * Creates a folder at the given name that only its owner may use (mode 0700).
 */
#include <sys/stat.h>
int FormMkdir(const char* name) { return mkdir(name, 0700); }
