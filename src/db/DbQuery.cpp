#include "DbQuery.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

DbQuery::DbQuery(QString name) : DbComponent(std::move(name)) {}

void DbQuery::setSql(const QString &text)
{
    if (text == statementText())
        return;
    close();
    setStatementText(text);
}

void DbQuery::open()
{
    if (m_open)
        return;
    QSqlQuery &query = executeStatement();
    if (!query.isSelect()) {
        query.finish();
        fail(QStringLiteral("CommandText does not return a result set"));
    }
    const QSqlRecord record = query.record();
    QStringList names;
    QList<QMetaType> types;
    for (int i = 0; i < record.count(); ++i) {
        names.append(record.fieldName(i));
        types.append(record.field(i).metaType());
    }
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i) {
            const QVariant value = query.value(i);
            row.append(value.isNull() ? QVariant(types.at(i)) : value);
        }
        rows.append(std::move(row));
    }
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        failWith(error);

    m_fieldNames = std::move(names);
    m_fieldTypes = std::move(types);
    m_rows = std::move(rows);
    m_current = 0;
    m_open = true;
}

void DbQuery::close()
{
    m_open = false;
    m_fieldNames.clear();
    m_fieldTypes.clear();
    m_rows.clear();
    m_current = 0;
}

void DbQuery::next()
{
    requireOpen();
    if (m_current < m_rows.size())
        ++m_current;
}

bool DbQuery::atEnd() const
{
    requireOpen();
    return m_current >= m_rows.size();
}

QVariant DbQuery::fieldByName(const QString &name) const
{
    requireOpen();
    const qsizetype i = fieldIndex(name);
    if (i < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    if (m_current >= m_rows.size())
        return QVariant(m_fieldTypes.at(i));
    return m_rows.at(m_current).at(i);
}

qsizetype DbQuery::fieldIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DbQuery::requireOpen() const
{
    if (!m_open)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}
