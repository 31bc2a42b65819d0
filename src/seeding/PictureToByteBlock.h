#pragma once

#include <QByteArray>

class PictureHolder;

// Refills `block` with exactly the bytes of the picture's file, dropping what
// it held. The bytes come straight from the holder: no temporary file is
// written, so nothing in the working folder can be overwritten or left behind.
// The block shares the holder's bytes until one side changes, which keeps the
// per-user call cheap. Throws std::runtime_error if the holder holds no picture.
void PictureToByteBlock(const PictureHolder &picture, QByteArray &block);
