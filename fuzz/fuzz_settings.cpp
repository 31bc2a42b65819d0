// The settings reader (ReadIniValue and the IniFile behind it) over whole
// files of any bytes, and the connection string built from them read back. A
// file is what the user hands the tool, so the input is written to a real
// file and read the way the tool reads it.
//
// Besides the sanitizers, the promises held:
// - a value is at most 2,047 characters and never ends in half a surrogate
//   pair; it holds no line end and no NUL, since those end its line;
// - the values read, written into a file saved as UTF-16 with a byte-order
//   mark (Notepad's "Unicode"), each in one pair of quotes, read back the
//   same (which encoding a file is read in is held against known answers by
//   the fixtures of tests/settings, not restated here);
// - the connection string built from the file reads back into the values the
//   reader gave, each exactly.

#include "FuzzInput.h"
#include "db/DbError.h"
#include "db/OleDbConnectionString.h"
#include "settings/ConnectionString.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

const QString kCatalog = QStringLiteral("ZevuvezAdeVI");
const QStringList kNames{QStringLiteral("Password"), QStringLiteral("UserName"),
                         QStringLiteral("ServerName")};

// In memory where the system offers it: each input is written to a file
// twice, and a disk-backed folder halves the executions per second.
const QTemporaryDir &scratch()
{
    static const QString parent = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                      ? QStringLiteral("/dev/shm")
                                      : QDir::tempPath();
    static const QTemporaryDir dir(parent + QStringLiteral("/fuzz-settings-XXXXXX"));
    if (!dir.isValid())
        fuzz::broken("a scratch folder for the settings files");
    return dir;
}

QString writeFile(const QString &name, QByteArrayView bytes)
{
    const QString path = scratch().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size())
        fuzz::broken("writing a scratch settings file", path);
    return path;
}

// The settings as a person saves them again, each value in one pair of
// quotes, which the reader takes off: blanks and quotes at the ends stay.
QString quotedSettings(const QStringList &values)
{
    QString text;
    for (qsizetype i = 0; i < kNames.size(); ++i)
        text += u'[' + kNames[i] + QStringLiteral("]\r\n") + kNames[i] + QStringLiteral("=\"") +
                values[i] + QStringLiteral("\"\r\n");
    return text;
}

QByteArray asUtf16LeWithMark(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QString file = writeFile(QStringLiteral("settings.ini"), bytes);

    QStringList values;
    for (const QString &name : kNames) {
        const QString value = ReadIniValue(file, name);
        FUZZ_CHECK(value.size() <= 2047, "a value is at most 2,047 characters");
        FUZZ_CHECK(value.isEmpty() || !value.back().isHighSurrogate(),
                   "a value never ends in half a surrogate pair");
        FUZZ_CHECK(!value.contains(u'\n') && !value.contains(u'\r') && !value.contains(u'\0'),
                   "a value holds no line end and no NUL", fuzz::spelled(value));
        values.append(value);
    }
    // The reader behind ReadIniValue, with a section and a key that differ.
    const std::optional<QString> inSection =
        IniFile(file).value(QStringLiteral("Password"), QStringLiteral("UserName"));
    FUZZ_CHECK(!inSection || (!inSection->contains(u'\n') && !inSection->contains(u'\r') &&
                              !inSection->contains(u'\0')),
               "a value holds no line end and no NUL", fuzz::spelled(*inSection));

    const QString unicodeFile =
        writeFile(QStringLiteral("settings-utf16.ini"), asUtf16LeWithMark(quotedSettings(values)));
    for (qsizetype i = 0; i < kNames.size(); ++i)
        FUZZ_CHECK(ReadIniValue(unicodeFile, kNames[i]) == values[i],
                   "the values read, saved again as UTF-16, read the same",
                   kNames[i] + u' ' + fuzz::spelled(values[i]));

    const QString connectionString = BuildConnectionString(file, kCatalog);
    try {
        const OleDbConnectionString parsed = OleDbConnectionString::parse(connectionString);
        const QString detail = fuzz::spelled(connectionString);
        FUZZ_CHECK(parsed.password == values[0], "the password arrives exactly", detail);
        FUZZ_CHECK(parsed.userId == values[1], "the login name arrives exactly", detail);
        FUZZ_CHECK(parsed.dataSource == values[2], "the server name arrives exactly", detail);
        FUZZ_CHECK(parsed.initialCatalog == kCatalog, "the catalog arrives exactly", detail);
    } catch (const DbError &e) {
        fuzz::broken("a connection string built from any settings file reads back",
                     fuzz::spelled(connectionString) + u'\n' + e.message());
    }
    return 0;
}
