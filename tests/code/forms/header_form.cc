/*
 * Opens the named file through the header's inline helper and returns its handle.
 */
#include "header_form.hpp"
void* FormHeaderUser(const char* name) { return FormFromHeader(name); }
