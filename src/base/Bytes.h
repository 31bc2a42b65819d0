#pragma once

#include <cstdint>
#include <vector>

// A block of bytes: a picture's file, a binary value of a column.
using Bytes = std::vector<std::uint8_t>;
