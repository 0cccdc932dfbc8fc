/*
 * Runs a shell command through std::system and returns its status.
 */
#include <cstdlib>
int FormSystem(const char* command) { return std::system(command); }
