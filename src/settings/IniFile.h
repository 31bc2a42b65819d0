#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The private INI reader behind ReadIniValue. The settings files in use were
// written for the Windows private-profile reader, so this one reads them the
// same way; the rules are listed in IniFile.cpp.
class IniFile
{
  public:
    // Only records the name: the file is opened by each lookup, read only.
    explicit IniFile(QString fileName);

    // The value of `key` in the first section named `section`; nothing when the
    // file cannot be read as a regular file or holds no such section or key.
    std::optional<QString> value(QStringView section, QStringView key) const;

  private:
    QString m_fileName;
};
