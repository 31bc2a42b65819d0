/*
 * Wipes with SecureZeroMemory; a null pointer or zero size does nothing.
 */
#include "platform/WipeMemory.h"

#include <windows.h>

void wipeMemory(void *data, std::size_t size)
{
    if (data && size > 0)
        SecureZeroMemory(data, size);
}
