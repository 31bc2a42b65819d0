/*
 * Copies a loaded picture's file bytes into the caller's block, checking for an empty holder
 * before touching it.
 */
#include "seeding/PictureToByteBlock.h"

#include "seeding/PictureHolder.h"

#include <stdexcept>

void PictureToByteBlock(const PictureHolder &picture, Bytes &block)
{
    if (picture.isEmpty())
        throw std::runtime_error("There is no picture to turn into bytes: none was loaded");
    block = picture.fileBytes();
}
