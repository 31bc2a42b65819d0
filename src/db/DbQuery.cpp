#include "db/DbQuery.h"

#include "db/ChangedValues.h"
#include "db/DbError.h"
#include "db/ExactValue.h"
#include "db/OdbcHandles.h"
#include "db/SessionTexts.h"

DbQuery::DbQuery(QString name) : DbComponent(std::move(name)) {}

void DbQuery::setSql(const QString &text)
{
    if (text == statementText())
        return;
    close();
    setStatementText(text);
}

void DbQuery::keepOnlyFields(const QStringList &names)
{
    m_keepAll = false;
    m_kept = names;
}

bool DbQuery::isKept(const QString &name) const
{
    return m_keepAll || m_kept.contains(name, Qt::CaseInsensitive);
}

void DbQuery::open()
{
    if (m_open)
        return;
    const std::shared_ptr<OdbcStatement> executed = executeStatement();
    OdbcStatement &statement = *executed;
    const QList<OdbcStatement::Column> &columns = statement.columns();
    if (columns.isEmpty()) {
        statement.closeCursor();
        fail(QStringLiteral("CommandText does not return a result set"));
    }
    QStringList names;
    QList<QVariant> nulls;
    QList<qsizetype> slots;
    QList<int> read; // the columns fetched, in increasing order
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const OdbcStatement::Column &column = columns.at(i);
        names.append(column.name);
        if (isKept(column.name)) {
            slots.append(read.size());
            read.append(int(i));
        } else {
            slots.append(-1);
        }
        nulls.append(QVariant());
    }
    QList<QVariantList> rows;
    // Each fetch is a wait of its own, under the time limit and where a stop
    // reaches it: the driver fetches the rows from the server a block at a
    // time, in whichever fetch comes to the block's end.
    bool more = true;
    const auto readRow = [&] {
        more = statement.fetch();
        if (!more)
            return;
        QVariantList row;
        row.reserve(read.size());
        for (const int i : std::as_const(read))
            row.append(statement.value(i));
        rows.append(std::move(row));
    };
    try {
        while (more)
            runWatched(executed, readRow);
    } catch (...) {
        statement.closeCursor();
        throw;
    }
    statement.closeCursor();
    for (qsizetype slot = 0; slot < read.size(); ++slot) {
        QVariant first;
        for (const QVariantList &row : std::as_const(rows)) {
            if (!row.at(slot).isNull()) {
                first = row.at(slot);
                break;
            }
        }
        refuseChangedValues(statement, columns.at(read.at(slot)), first);
    }
    // A read past the end gives each field's Null of the kind its values have.
    if (!rows.isEmpty()) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (slots.at(i) >= 0)
                nulls[i] = QVariant(rows.first().at(slots.at(i)).metaType());
        }
    }

    m_fieldNames = std::move(names);
    m_fieldNulls = std::move(nulls);
    m_slots = std::move(slots);
    m_rows = std::move(rows);
    m_current = 0;
    m_open = true;
}

void DbQuery::refuseChangedValues(const OdbcStatement &statement,
                                  const OdbcStatement::Column &column, const QVariant &firstValue)
{
    if (statement.dbmsName() == QStringView(sqlServerDbmsName) &&
        column.typeName.compare(u"datetimeoffset", Qt::CaseInsensitive) == 0 &&
        firstValue.isValid()) {
        try {
            firstValueOf(SessionTexts::datetimeoffsetFromText, {firstValue});
        } catch (const DbError &refusal) {
            QString said = refusal.message();
            if (said.startsWith(name() + QStringLiteral(": ")))
                said.remove(0, name().size() + 2);
            fail(QStringLiteral("Field '%1' of the type '%2' cannot be written back unchanged: "
                                "this server does not take a value of that type from its text "
                                "('%3'), the form in which the tool sends it so that it arrives "
                                "whole; give the field another type (the server said: %4)")
                     .arg(column.name, column.typeName, firstValue.toString(), said));
        }
    }
    const QString check = firstChangedValueQuery(statement.driverName(), statement.dbmsName(),
                                                 positionalText(), column.name, column.typeName);
    if (check.isEmpty())
        return;
    const QVariant changed = firstValueOf(check, boundValues());
    if (!changed.isValid())
        return;
    fail(QStringLiteral("Field '%1' of the type '%2' holds the value '%3' (as the server shows "
                        "it), which the ODBC driver %4 cannot hand out unchanged: change that "
                        "value, or give the field a type that holds it")
             .arg(column.name, column.typeName, changed.toString(), statement.driverName()));
}

void DbQuery::close()
{
    m_open = false;
    m_fieldNames.clear();
    m_fieldNulls.clear();
    m_slots.clear();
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
    if (m_slots.at(i) < 0)
        fail(QStringLiteral("Field '%1' was not read").arg(name));
    if (m_current >= m_rows.size())
        return m_fieldNulls.at(i);
    return m_rows.at(m_current).at(m_slots.at(i));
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
