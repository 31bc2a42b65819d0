#include "NaiveSeeding.h"

#include "BenchStatements.h"
#include "BenchTexts.h"
#include "db/CommandText.h"
#include "db/ConnectionTerms.h"
#include "db/DbConnection.h"
#include "seeding/CarriedPictures.h"
#include "seeding/ObjectRecord.h"
#include "seeding/PictureHolder.h"
#include "seeding/ScaffoldingTexts.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {

Bytes throughTemporaryFile(const PictureHolder &picture, const QString &path)
{
    QFile file(path);
    const Bytes &bytes = picture.fileBytes();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) < 0)
        throw std::runtime_error(path.toStdString() + ": cannot be written");
    file.close();
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(path.toStdString() + ": cannot be read");
    const QByteArray read = file.readAll();
    file.close();
    if (!file.remove())
        throw std::runtime_error(path.toStdString() + ": cannot be deleted");
    return Bytes(read.begin(), read.end());
}

// Each id as the driver gave it, bound back the same way, as the tool does.
std::vector<DbValue> readUserIds(DbConnection &connection)
{
    std::vector<DbValue> ids;
    for (std::vector<DbValue> &row :
         runStatementValues(connection, BenchTexts::userIds.toStdString())) {
        if (row.empty())
            throw std::runtime_error("the user ids came back without a column");
        ids.push_back(std::move(row.front()));
    }
    return ids;
}

// Each insert prepared anew on a statement of its own, its markers bound by name.
void insertOnce(DbConnection &connection, const std::string &text, const DbValue &userid,
                const ObjectRecord::Pictures &pictures)
{
    const CommandText parsed = parseCommandText(text);
    const std::vector<DbValue> values = recordValuesFor(parsed, userid, pictures);
    runStatementValues(connection, parsed.sql, values);
}

} // namespace

void runNaiveSeeding(const QString &connectionString, const QString &workDir)
{
    PictureHolder jpg, jpgGray, bmp;
    loadCarriedPictures(jpg, jpgGray, bmp);
    const QDir dir(workDir);

    // No transaction: every insert commits on its own.
    const std::shared_ptr<DbConnection> connection =
        DbConnection::open(ConnectionTerms::parse(connectionString.toStdString()));
    const std::vector<DbValue> userIds = readUserIds(*connection);
    for (const DbValue &userid : userIds) {
        const ObjectRecord::Pictures pictures{
            throughTemporaryFile(jpg, dir.filePath(QStringLiteral("Scaffolding.jpg"))),
            throughTemporaryFile(jpgGray, dir.filePath(QStringLiteral("ScaffoldingGray.jpg"))),
            throughTemporaryFile(bmp, dir.filePath(QStringLiteral("ScaffoldingBmp.bmp")))};
        insertOnce(*connection, ScaffoldingTexts::insertObjectTbl, userid, pictures);
        insertOnce(*connection, ScaffoldingTexts::insertBackObjectTbl, userid, pictures);
    }
}
