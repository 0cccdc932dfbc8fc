/*
 * Renames a file through C stdio and returns zero on success.
 */
#include <cstdio>
int FormRename(const char* from, const char* to) { return std::rename(from, to); }
