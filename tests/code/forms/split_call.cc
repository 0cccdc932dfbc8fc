/*
 * Opens the named file for reading, with the call written across several lines.
 */
#include <cstdio>
void* FormSplit(const char* name) {
    return std::fopen
        (
            name,
            "r");
}
