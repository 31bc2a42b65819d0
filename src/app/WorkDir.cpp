#include "app/WorkDir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unistd.h>

QString WorkDir;

namespace {

const QString settingsFileName = QStringLiteral("RerAzeViv.ini");

// Asked of the system itself: QDir::currentPath() gives an empty text when
// getcwd fails, which would put the settings file at the root.
QString currentDirectory()
{
    errno = 0;
    std::unique_ptr<char, void (*)(void *)> path(::getcwd(nullptr, 0), std::free);
    if (!path) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw std::runtime_error(
            QStringLiteral("The current folder cannot be found (%1); it may have been deleted. "
                           "Start the tool again from the folder that holds %2")
                .arg(reason, settingsFileName)
                .toStdString());
    }
    return QDir::toNativeSeparators(QFile::decodeName(path.get()));
}

} // namespace

void initWorkDir()
{
    if (WorkDir.isEmpty())
        WorkDir = currentDirectory();
}

QString settingsFileInWorkDir()
{
    // At the root the directory already ends in a separator; the name then
    // holds two in a row, which the file system reads as one.
    return WorkDir + QDir::separator() + settingsFileName;
}
