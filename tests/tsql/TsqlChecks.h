#pragma once

#include "TsqlServer.h"

#include <QFile>
#include <QStringList>

// What the tsql tests check on the server, written once: the object's row as
// the tool must write it, compared in T-SQL against the carried files.
namespace TsqlChecks {

// The bytes of a picture the program carries, from the source tree.
inline QByteArray asset(const QString &name)
{
    QFile file(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/assets/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "فاکتور داربست" built on the server from its code points, so that no
// encoding of this file or of the tests' own connection can change it.
inline QString captionExpression()
{
    static const char16_t codePoints[] = {0x0641, 0x0627, 0x06A9, 0x062A, 0x0648, 0x0631, 0x0020,
                                          0x062F, 0x0627, 0x0631, 0x0628, 0x0633, 0x062A};
    QStringList parts;
    for (const char16_t c : codePoints)
        parts.append(QStringLiteral("NCHAR(%1)").arg(int(c)));
    return u'(' + parts.join(u'+') + u')';
}

// A T-SQL condition that holds when text `a` is exactly text `b`. "=" alone
// ignores trailing blanks and, in a case- and accent-insensitive collation,
// much else (Babelfish's default even takes "\uFEFFa" for "a"): a character
// after both and a binary collation compare them code point for code point,
// and DATALENGTH tells the lengths apart.
inline QString sameText(const QString &a, const QString &b)
{
    return QStringLiteral("(CAST(%1 AS nvarchar(max)) + N'|' = CAST(%2 AS nvarchar(max)) + N'|' "
                          "COLLATE Latin1_General_BIN2 AND DATALENGTH(%1) = DATALENGTH(%2))")
        .arg(a, b);
}

// The rows of `table` (ObjectTbl or BackObjectTbl) in which any field but
// userid differs from the object the tool writes; a Null anywhere counts as
// a difference. Binds the three pictures' bytes.
inline QVariant rowsUnlikeTheObject(TsqlSession &session, const QString &table)
{
    const QString object = QStringLiteral("N'Scaffolding'");
    const QString caption = captionExpression();
    const QString same =
        sameText(QStringLiteral("ObjName"), object) + QStringLiteral(" AND ") +
        sameText(QStringLiteral("Caption"), caption) +
        QStringLiteral(" AND GroupID = 3 AND ShortKey IS NOT NULL AND DATALENGTH(ShortKey) = 0 "
                       "AND ShortKeyPass = 0 AND IsDesktop = 1 AND Enabled = 1 "
                       "AND BMP = ? AND DATALENGTH(BMP) = ? AND JPG = ? AND DATALENGTH(JPG) = ? "
                       "AND JPGGray = ? AND DATALENGTH(JPGGray) = ?");
    const QByteArray bmp = asset(QStringLiteral("ScaffoldingBmp.bmp"));
    const QByteArray jpg = asset(QStringLiteral("Scaffolding.jpg"));
    const QByteArray gray = asset(QStringLiteral("ScaffoldingGray.jpg"));
    if (bmp.isEmpty() || jpg.isEmpty() || gray.isEmpty())
        return {};
    return session.scalar(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CASE WHEN %2 THEN 0 ELSE 1 END = 1")
            .arg(table, same),
        {bmp, int(bmp.size()), jpg, int(jpg.size()), gray, int(gray.size())});
}

// The users of Users that do not have exactly one row in `table` carrying
// their user01 as userid, by the condition `same` on u.user01 and o.userid.
inline QVariant usersWithoutExactlyOneRow(TsqlSession &session, const QString &table,
                                          const QString &same = QStringLiteral("o.userid = "
                                                                               "u.user01"))
{
    return session.scalar(QStringLiteral("SELECT COUNT(*) FROM Users u WHERE (SELECT COUNT(*) "
                                         "FROM %1 o WHERE %2) <> 1")
                              .arg(table, same));
}

// Adds users with the ids first, first + 1, ..., in rows of a thousand.
inline bool addUsers(TsqlSession &session, int first, int count)
{
    for (int done = 0; done < count;) {
        QStringList values;
        for (; done < count && values.size() < 1000; ++done)
            values.append(QStringLiteral("(%1)").arg(first + done));
        if (!session.exec(QStringLiteral("INSERT INTO Users(user01) VALUES ") + values.join(u',')))
            return false;
    }
    return true;
}

} // namespace TsqlChecks
