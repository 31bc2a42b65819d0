#pragma once

#include "base/Bytes.h"

class PictureHolder;

// Refills `block` with exactly the bytes of the picture's file, dropping what
// it held. The bytes come straight from the holder: no temporary file is
// written, so nothing in the working folder can be overwritten or left behind.
// The block is a copy of its own (a few kilobytes, taken once per run): a
// change to it never reaches the picture the next user receives. Throws
// std::runtime_error if the holder holds no picture; the block is then left
// as it was.
void PictureToByteBlock(const PictureHolder &picture, Bytes &block);
