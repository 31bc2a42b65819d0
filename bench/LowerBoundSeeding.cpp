#include "LowerBoundSeeding.h"

#include "BenchStatements.h"
#include "db/CommandText.h"
#include "db/ConnectionTerms.h"
#include "db/DbConnection.h"
#include "seeding/CarriedPictures.h"
#include "seeding/ObjectRecord.h"
#include "seeding/PictureHolder.h"

namespace {

void insertForEveryUser(DbConnection &connection, const QString &text,
                        const ObjectRecord::Pictures &pictures)
{
    const CommandText parsed = parseCommandText(text.toStdString());
    runStatementValues(connection, parsed.sql, recordValuesFor(parsed, DbValue(), pictures));
}

} // namespace

void runLowerBoundSeeding(const QString &connectionString, const BenchDialect &texts)
{
    PictureHolder jpg, jpgGray, bmp;
    loadCarriedPictures(jpg, jpgGray, bmp);
    const ObjectRecord::Pictures pictures{jpg.fileBytes(), jpgGray.fileBytes(), bmp.fileBytes()};

    const std::shared_ptr<DbConnection> connection =
        DbConnection::open(ConnectionTerms::parse(connectionString.toStdString()));
    DbTransaction transaction(connection, IsolationLevel::Serializable);
    insertForEveryUser(*connection, texts.setBasedObjectTbl, pictures);
    insertForEveryUser(*connection, texts.setBasedBackObjectTbl, pictures);
    transaction.commit();
}
