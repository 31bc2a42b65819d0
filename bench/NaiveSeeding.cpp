#include "NaiveSeeding.h"

#include "BenchStatements.h"
#include "BenchTexts.h"
#include "db/CommandText.h"
#include "db/DbConnection.h"
#include "seeding/CarriedPictures.h"
#include "seeding/ObjectRecord.h"
#include "seeding/PictureHolder.h"
#include "seeding/ScaffoldingTexts.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {

QByteArray throughTemporaryFile(const PictureHolder &picture, const QString &path)
{
    QFile file(path);
    const Bytes &bytes = picture.fileBytes();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) < 0)
        throw std::runtime_error(path.toStdString() + ": cannot be written");
    file.close();
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(path.toStdString() + ": cannot be read");
    QByteArray read = file.readAll();
    file.close();
    if (!file.remove())
        throw std::runtime_error(path.toStdString() + ": cannot be deleted");
    return read;
}

QVariantList readUserIds(DbConnection &connection)
{
    QVariantList ids;
    for (const QVariantList &row : runStatement(connection, BenchTexts::userIds))
        ids.append(row.value(0));
    return ids;
}

// Each insert prepared anew on a statement of its own, its markers bound by name.
void insertOnce(DbConnection &connection, const QString &text, const QVariant &userid,
                const ObjectRecord::Pictures &pictures)
{
    const CommandText parsed = parseCommandText(text);
    const QVariantList values = recordValuesFor(parsed, userid, pictures);
    runStatement(connection, parsed.sql, values);
}

} // namespace

void runNaiveSeeding(const QString &connectionString, const QString &workDir)
{
    PictureHolder jpg, jpgGray, bmp;
    loadCarriedPictures(jpg, jpgGray, bmp);
    const QDir dir(workDir);

    // No transaction: every insert commits on its own.
    const std::shared_ptr<DbConnection> connection = DbConnection::open(connectionString);
    const QVariantList userIds = readUserIds(*connection);
    for (const QVariant &userid : userIds) {
        const ObjectRecord::Pictures pictures{
            throughTemporaryFile(jpg, dir.filePath(QStringLiteral("Scaffolding.jpg"))),
            throughTemporaryFile(jpgGray, dir.filePath(QStringLiteral("ScaffoldingGray.jpg"))),
            throughTemporaryFile(bmp, dir.filePath(QStringLiteral("ScaffoldingBmp.bmp")))};
        insertOnce(*connection, ScaffoldingTexts::insertObjectTbl, userid, pictures);
        insertOnce(*connection, ScaffoldingTexts::insertBackObjectTbl, userid, pictures);
    }
}
