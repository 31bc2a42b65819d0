#pragma once

#include <QByteArray>

// Qt reads the character encoding from the C library's locale, and where
// that is not UTF-8 it switches to C.UTF-8 itself and says so on stderr
// (Qt 6.8: four lines starting 'Detected locale "C"'), on every run under
// cron or `env -i`, where nothing names a locale. What the tool prints is
// its own only: when the environment names no UTF-8 character type, it names
// C.UTF-8 for the character type before Qt starts, as Qt would switch to.
// Every other category (messages, numbers, dates, collation) keeps the
// locale the environment gives it. Call it first thing in main(), before any
// thread runs.
void useUtf8CharacterType();

// Whether a locale name, as LC_ALL, LC_CTYPE or LANG hold one, has UTF-8 for
// its character set: "en_US.UTF-8", "C.utf8", "de_DE.UTF-8@euro".
bool namesUtf8(const QByteArray &locale);
