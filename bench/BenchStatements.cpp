#include "BenchStatements.h"

#include "base/Utf.h"
#include "db/DbError.h"
#include "db/OdbcStatement.h"

#include <QByteArray>
#include <QStringView>

#include <algorithm>
#include <stdexcept>

std::vector<std::vector<DbValue>> runStatementValues(DbConnection &connection,
                                                     const std::string &sql,
                                                     const std::vector<DbValue> &values)
{
    std::vector<std::vector<DbValue>> rows;
    try {
        OdbcStatement statement(connection.handle());
        statement.prepare(sql);
        statement.execute(values);
        const std::size_t columns = statement.columns().size();
        while (columns > 0 && statement.fetch()) {
            std::vector<DbValue> row;
            row.reserve(columns);
            for (std::size_t c = 0; c < columns; ++c)
                row.push_back(statement.value(int(c)));
            rows.push_back(std::move(row));
        }
        statement.closeCursor();
    } catch (const OdbcFailure &failure) {
        throw DbError(connection.describe(failure.text()));
    }
    return rows;
}

namespace {

DbValue fromQt(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return DbValue();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return DbValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
        return DbValue(std::int32_t(value.toInt()));
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::UInt:
        return DbValue(std::int64_t(value.toLongLong()));
    case QMetaType::Double:
        return DbValue(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return DbValue(Bytes(bytes.begin(), bytes.end()));
    }
    case QMetaType::QString:
        return DbValue(value.toString().toStdU16String());
    default:
        throw std::invalid_argument(std::string("no database value for a Qt ") + value.typeName());
    }
}

// Through UTF-16: QString::fromStdString drops a U+FEFF at the start.
QString qtText(std::u16string_view text)
{
    return QStringView(text).toString();
}

QVariant toQt(const DbValue &value)
{
    if (value.isNull())
        return QVariant();
    switch (value.kind()) {
    case DbValue::Kind::None:
        return QVariant();
    case DbValue::Kind::Bool:
        return QVariant(value.as<bool>());
    case DbValue::Kind::Int16:
        return QVariant(qint64(value.as<std::int16_t>()));
    case DbValue::Kind::Int32:
        return QVariant(qint64(value.as<std::int32_t>()));
    case DbValue::Kind::Int64:
        return QVariant(qint64(value.as<std::int64_t>()));
    case DbValue::Kind::UInt64:
        return QVariant(quint64(value.as<std::uint64_t>()));
    case DbValue::Kind::Float:
        return QVariant(double(value.as<float>()));
    case DbValue::Kind::Double:
        return QVariant(value.as<double>());
    case DbValue::Kind::Text:
        return QVariant(qtText(value.as<std::u16string>()));
    case DbValue::Kind::Bytes: {
        const Bytes &bytes = value.as<Bytes>();
        return QVariant(
            QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    }
    case DbValue::Kind::Exact:
        return QVariant(qtText(value.as<ExactValue>().text));
    }
    return QVariant();
}

} // namespace

QList<QVariantList> runStatement(DbConnection &connection, const QString &sql,
                                 const QVariantList &values)
{
    std::vector<DbValue> bound;
    bound.reserve(std::size_t(values.size()));
    for (const QVariant &value : values)
        bound.push_back(fromQt(value));
    QList<QVariantList> rows;
    for (const std::vector<DbValue> &row :
         runStatementValues(connection, sql.toStdString(), bound)) {
        QVariantList out;
        for (const DbValue &value : row)
            out.append(toQt(value));
        rows.append(out);
    }
    return rows;
}

std::vector<DbValue> recordValuesFor(const CommandText &parsed, const DbValue &userid,
                                     const ObjectRecord::Pictures &pictures)
{
    const std::vector<ObjectRecord::Value> record = ObjectRecord::values(userid, pictures);
    std::vector<DbValue> values;
    values.reserve(parsed.markers.size());
    for (const std::string &marker : parsed.markers) {
        const auto found = std::find_if(record.begin(), record.end(), [&](const auto &v) {
            return sameParameterName(v.parameter, marker);
        });
        if (found == record.end())
            throw std::runtime_error("the text has a marker the record has no value for: " +
                                     marker);
        values.push_back(found->value);
    }
    return values;
}
