/*
 * An inline helper, compiled into each file that includes it, that opens a file for binary
 * reading.
 */
#pragma once
#include <cstdio>
inline void* FormFromHeader(const char* name) { return std::fopen(name, "rb"); }
