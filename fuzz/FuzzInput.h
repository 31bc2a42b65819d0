#pragma once

// What every fuzz target shares: how the fuzzer's bytes become texts, and how
// a broken promise stops the run so that libFuzzer keeps the input.

#include "base/Utf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The bytes as a text the way outside text reaches the core: UTF-8, with
// every byte that is not valid UTF-8 read as U+FFFD (the settings reader
// hands on nothing else). Through UTF-16 on purpose: a U+FEFF at the start is
// a character like any other and stays.
inline std::string text(std::string_view bytes)
{
    if (Utf::isValidUtf8(bytes))
        return std::string(bytes);
    return Utf::toUtf8(Utf::toUtf16(bytes));
}

// Inputs that carry several values hold them separated by NUL bytes: no value
// the tool gets can hold a NUL (the settings reader ends a line there), so
// nothing reachable is lost. Missing values are empty.
inline std::vector<std::string> fields(const uint8_t *data, size_t size, std::size_t count)
{
    std::vector<std::string> out;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::size_t start = 0;
    while (out.size() + 1 < count) {
        const std::size_t nul = bytes.find('\0', start);
        if (nul == std::string_view::npos)
            break;
        out.push_back(text(bytes.substr(start, nul - start)));
        start = nul + 1;
    }
    out.push_back(text(bytes.substr(std::min(start, bytes.size()))));
    while (out.size() < count)
        out.emplace_back();
    return out;
}

// Shown in the crash report next to the input libFuzzer keeps.
[[noreturn]] inline void broken(const char *promise, const std::string &detail = std::string())
{
    std::fprintf(stderr, "\nBROKEN PROMISE: %s\n", promise);
    if (!detail.empty())
        std::fprintf(stderr, "%s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// A text as a C++ literal would spell it, so that a finding can be pasted
// into a test row: printable ASCII as it stands, every other character of
// valid UTF-8 as \u or \U (the compiler writes it back as UTF-8), and any
// byte outside valid UTF-8 as a three-digit octal escape, which never takes
// in the character after it.
inline std::string spelled(std::string_view value)
{
    const auto hex = [](char32_t v, int digits) {
        static constexpr char digitsOf[] = "0123456789abcdef";
        std::string out(std::size_t(digits), '0');
        for (int i = digits - 1; i >= 0; --i, v >>= 4)
            out[std::size_t(i)] = digitsOf[v & 0xF];
        return out;
    };
    std::string out = "\"";
    const bool valid = Utf::isValidUtf8(value);
    for (std::size_t i = 0; i < value.size();) {
        const auto b = static_cast<unsigned char>(value[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
            ++i;
        } else if (b >= 0x20 && b < 0x7f) {
            out += char(b);
            ++i;
        } else if (b < 0x80 || !valid) {
            out += '\\';
            out += char('0' + ((b >> 6) & 7));
            out += char('0' + ((b >> 3) & 7));
            out += char('0' + (b & 7));
            ++i;
        } else {
            const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            char32_t cp = b & (0x3F >> (length - 1));
            for (std::size_t k = 1; k < length; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(value[i + k]) & 0x3F);
            out += cp > 0xFFFF ? "\\U" + hex(cp, 8) : "\\u" + hex(cp, 4);
            i += length;
        }
    }
    return out + '"';
}

} // namespace fuzz

// Stops the run when a promise does not hold. The detail is put together only
// then: building it for every check would cost more than the parsers.
#define FUZZ_CHECK(holds, promise, ...)                                                            \
    do {                                                                                           \
        if (!(holds))                                                                              \
            fuzz::broken(promise __VA_OPT__(, ) __VA_ARGS__);                                      \
    } while (false)
