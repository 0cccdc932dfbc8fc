/*
 * Reports whether a std::filebuf could open the named file for reading; the buffer closes the file
 * on return.
 */
#include <fstream>
bool FormFilebuf(const char* name) {
    std::filebuf b;
    return b.open(name, std::ios::in) != nullptr;
}
