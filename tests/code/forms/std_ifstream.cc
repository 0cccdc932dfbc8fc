/*
 * Reads the first line of the named file, or gives empty text when it cannot be opened.
 */
#include <fstream>
#include <string>
std::string FormIfstream(const std::string& name) {
    std::ifstream in(name);
    std::string line;
    std::getline(in, line);
    return line;
}
