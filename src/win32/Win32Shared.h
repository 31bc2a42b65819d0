#pragma once

#include "base/Utf.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

// What both Windows programs need of Windows alike: text as Windows takes
// it (UTF-16 in wchar_t), and the program's own file.
namespace Win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");

inline std::string utf8(std::wstring_view text)
{
    return Utf::toUtf8(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.data()), text.size()));
}

inline std::wstring wide(std::string_view utf8Text)
{
    const std::u16string text = Utf::toUtf16(utf8Text);
    return std::wstring(text.begin(), text.end());
}

// This program's file, however long its path.
inline std::filesystem::path thisProgramFile()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0)
            return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
}

} // namespace Win32
