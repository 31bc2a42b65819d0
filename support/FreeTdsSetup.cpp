/*
 * Gives unixODBC a FreeTDS entry when the odbcinst.ini in effect has none, then asks unixODBC
 * itself whether it lists the driver. The new entry goes into a private copy, so the system's own
 * files stay unchanged. Two independent helpers build a settings file for a login and check how an
 * error text begins.
 */
#include "FreeTdsSetup.h"

#include "db/OdbcInventory.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

const QString freeTds = QStringLiteral("FreeTDS");

// Debian's tdsodbc puts the driver in the multiarch library folder.
QString freeTdsLibrary()
{
    // Architecture folders are searched before the plain path, and the first existing file wins.
    QStringList candidates;
    const QDir lib(QStringLiteral("/usr/lib"));
    for (const QString &arch : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        candidates << lib.filePath(arch + QStringLiteral("/odbc/libtdsodbc.so"));
    candidates << QStringLiteral("/usr/lib/odbc/libtdsodbc.so");
    for (const QString &path : std::as_const(candidates)) {
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// Blanks and case are ignored: a line "[ freetds ]" counts as the section FreeTDS.
bool hasSection(const QByteArray &ini, const QString &name)
{
    for (const QByteArray &line : ini.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']') &&
            QString::fromUtf8(trimmed.mid(1, trimmed.size() - 2).trimmed())
                    .compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A missing or unreadable file gives the same empty content as an empty one, so a system without
// these files simply starts from nothing.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

QString ensureFreeTdsRegistered(const QString &folder)
{
    // unixODBC takes ODBCSYSINI once, at its first use in the process: the file
    // is read here, and ODBCSYSINI changed, before anything asks unixODBC.
    const QString systemFolder = qEnvironmentVariableIsSet("ODBCSYSINI")
                                     ? qEnvironmentVariable("ODBCSYSINI")
                                     : QStringLiteral("/etc");
    QByteArray drivers = contentOf(systemFolder + QStringLiteral("/odbcinst.ini"));
    if (!hasSection(drivers, freeTds)) {
        const QString library = freeTdsLibrary();
        if (library.isEmpty())
            return QStringLiteral("FreeTDS's ODBC driver (libtdsodbc.so) is not installed: run "
                                  "scripts/install-deps, which installs Debian's tdsodbc");
        // Without this, a last line lacking its line break would run into the appended text.
        if (!drivers.isEmpty() && !drivers.endsWith('\n'))
            drivers += '\n';
        drivers += "\n[FreeTDS]\nDescription=FreeTDS, registered by the TDS tests\nDriver=" +
                   library.toLocal8Bit() + "\n";
        const QDir dir(folder);
        // ODBCSYSINI moves the folder for both files, so odbc.ini is copied too; otherwise the
        // system's data sources would vanish.
        if (!write(dir.filePath(QStringLiteral("odbcinst.ini")), drivers) ||
            !write(dir.filePath(QStringLiteral("odbc.ini")),
                   contentOf(systemFolder + QStringLiteral("/odbc.ini"))))
            return QStringLiteral("Cannot write an odbcinst.ini into %1").arg(folder);
        // Set only once both files are written. Programs started later inherit it, and a second
        // call finds the entry there and writes nothing.
        qputenv("ODBCSYSINI", QFile::encodeName(folder));
    }
    QStringList known;
    for (const std::string &driver : OdbcInventory::query().drivers)
        known.append(QString::fromStdString(driver));
    // An entry in the file is not enough: the driver must also be visible through unixODBC.
    if (!known.contains(freeTds, Qt::CaseInsensitive))
        return QStringLiteral("unixODBC does not list a driver named FreeTDS (ODBCSYSINI=%1)")
            .arg(qEnvironmentVariable("ODBCSYSINI"));
    return {};
}

// The values go in unescaped, so a line break inside one would end its line.
QByteArray tdsSettingsFile(const QByteArray &userName, const QByteArray &password,
                           const QString &server)
{
    return "[ServerName]\nServerName=" + server.toUtf8() + "\n[UserName]\nUserName=" + userName +
           "\n[Password]\nPassword=" + password + "\n";
}

bool serverTextComesFirst(const QString &error, const QString &component, const QString &serverText)
{
    const QString prefix = component + QStringLiteral(": ");
    if (!error.startsWith(prefix))
        return false;
    QStringView rest = QStringView(error).mid(prefix.size());
    // Strips the leading bracketed parts one by one: "[FreeTDS][SQL Server]Login failed" becomes
    // "[SQL Server]Login failed", then "Login failed". An unclosed bracket ends the loop. The
    // expected text must therefore not itself begin with a bracketed part.
    while (rest.startsWith(u'[') && rest.indexOf(u']') > 0)
        rest = rest.mid(rest.indexOf(u']') + 1);
    return rest.startsWith(serverText);
}
