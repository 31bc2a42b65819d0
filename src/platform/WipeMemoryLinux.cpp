/*
 * Wipes with explicit_bzero; a null pointer or zero size does nothing.
 */
#include "platform/WipeMemory.h"

#include <string.h>

void wipeMemory(void *data, std::size_t size)
{
    if (data && size > 0)
        explicit_bzero(data, size);
}
