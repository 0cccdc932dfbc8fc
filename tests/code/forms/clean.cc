/*
 * Puts the Log folder in front of the given name and returns the joined relative path.
 */
#include <string>
std::string FormClean(const std::string& name) { return "Log/" + name; }
