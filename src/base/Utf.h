#pragma once

#include <string>
#include <string_view>

// Text in the core is UTF-8 (std::string), and UTF-16 (std::u16string) where
// it meets ODBC's wide calls and where a value must keep every unit as the
// server gave it. These convert between the two.
namespace Utf {

// UTF-8 to UTF-16. A byte sequence that is not UTF-8 becomes U+FFFD, one per
// byte, so nothing is silently dropped.
std::u16string toUtf16(std::string_view utf8);

// UTF-16 to UTF-8. Half a surrogate pair becomes U+FFFD: UTF-8 cannot hold
// it. For texts that are shown, never for values that go back to a server.
std::string toUtf8(std::u16string_view utf16);

// Whether every byte of `bytes` belongs to a well-formed UTF-8 sequence
// (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// A code point (at most U+10FFFF) as UTF-8, appended to `out`.
void appendUtf8(std::string &out, char32_t codePoint);

} // namespace Utf
