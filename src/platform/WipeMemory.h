#pragma once

#include <cstddef>

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not
// leave out, however unused the memory looks afterwards.
void wipeMemory(void *data, std::size_t size);
