#include "LowerBoundSeeding.h"

#include "BenchStatements.h"
#include "db/CommandText.h"
#include "db/DbConnection.h"
#include "seeding/CarriedPictures.h"
#include "seeding/ObjectRecord.h"
#include "seeding/PictureHolder.h"

namespace {

void insertForEveryUser(DbConnection &connection, const QString &text,
                        const ObjectRecord::Pictures &pictures)
{
    const CommandText parsed = parseCommandText(text);
    runStatement(connection, parsed.sql, recordValuesFor(parsed, QVariant(), pictures));
}

} // namespace

void runLowerBoundSeeding(const QString &connectionString, const BenchDialect &texts)
{
    PictureHolder jpg, jpgGray, bmp;
    loadCarriedPictures(jpg, jpgGray, bmp);
    const auto qt = [](const PictureHolder &picture) {
        const Bytes &bytes = picture.fileBytes();
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    };
    const ObjectRecord::Pictures pictures{qt(jpg), qt(jpgGray), qt(bmp)};

    const std::shared_ptr<DbConnection> connection = DbConnection::open(connectionString);
    DbTransaction transaction(connection, IsolationLevel::Serializable);
    insertForEveryUser(*connection, texts.setBasedObjectTbl, pictures);
    insertForEveryUser(*connection, texts.setBasedBackObjectTbl, pictures);
    transaction.commit();
}
