/*
 * Opens the named file for reading through C stdio and returns the handle untyped.
 */
#include <cstdio>
void* FormFopen(const char* name) { return std::fopen(name, "r"); }
