// Opens the named file for reading through fopen64, which the define above makes visible.
#define _LARGEFILE64_SOURCE 1
#include <stdio.h>
void* FormFopen64(const char* name) { return fopen64(name, "r"); }
