#include "LowerBoundSeeding.h"

#include "BenchStatements.h"
#include "BenchTexts.h"
#include "db/DbConnection.h"
#include "seeding/CarriedPictures.h"
#include "seeding/ObjectRecord.h"
#include "seeding/PictureHolder.h"

namespace {

void insertForEveryUser(DbConnection &connection, const QString &text,
                        const ObjectRecord::Pictures &pictures)
{
    // In the order of the select list, which follows the insert's columns.
    const QVariantList values{ObjectRecord::name,
                              ObjectRecord::caption,
                              pictures.bmp,
                              pictures.jpg,
                              pictures.jpgGray,
                              true,
                              QVariant::fromValue<qint16>(ObjectRecord::groupId),
                              QString::fromLatin1("", 0),
                              false,
                              true};
    RunStatement(connection, text, values);
}

} // namespace

void RunLowerBoundSeeding(const QString &connectionString)
{
    PictureHolder jpg, jpgGray, bmp;
    loadCarriedPictures(jpg, jpgGray, bmp);
    const ObjectRecord::Pictures pictures{jpg.fileBytes(), jpgGray.fileBytes(), bmp.fileBytes()};

    const std::shared_ptr<DbConnection> connection = DbConnection::open(connectionString);
    DbTransaction transaction(connection, IsolationLevel::Serializable);
    insertForEveryUser(*connection, BenchTexts::SetBasedObjectTbl, pictures);
    insertForEveryUser(*connection, BenchTexts::SetBasedBackObjectTbl, pictures);
    transaction.commit();
}
