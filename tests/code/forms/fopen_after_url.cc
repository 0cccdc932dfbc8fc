/*
 * Opens the named file read-only through std::fopen and returns the handle.
 */
#include <cstdio>
void* FormAfterUrl(const char* name) { const char* u = "http://"; (void)u; return std::fopen(name, "r"); }
