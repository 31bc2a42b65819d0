#pragma once

#include <string>
#include <string_view>

// Windows-1256, the "ANSI" code page of Persian and Arabic Windows, which the
// settings files of those sites are saved in. Private to the settings reader.

// The character of one byte; every byte has one.
char16_t windows1256Character(unsigned char byte);

// The bytes as UTF-8 text, one character per byte.
std::string windows1256ToUtf8(std::string_view bytes);
