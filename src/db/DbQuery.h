#pragma once

#include "db/DbComponent.h"

#include <string>
#include <vector>

// A statement whose rows are read whole into memory at open(), so that the
// connection is free for other statements while the rows are walked.
class DbQuery : public DbComponent
{
  public:
    explicit DbQuery(std::string name);

    // Closes the query first, when the text changes; the same text changes nothing.
    void setSql(const std::string &text);
    std::string sql() const { return statementText(); }

    // Runs the text and stands on the first row. Does nothing when already open.
    // Throws DbError "<name>: CommandText does not return a result set" for a
    // statement without rows (which has run all the same).
    void open();
    void close();
    bool isOpen() const { return m_open; }

    void next();
    // True after open() only when there is no row, and after next() passes the last.
    bool atEnd() const;
    // The current row's value of that field (case ignored); Null of the
    // field's kind at the end. Throws DbError "<name>: Field '<name>' not found".
    DbValue fieldByName(const std::string &name) const;
    std::size_t rowCount() const { return m_rows.size(); }

    // From the next open() on, only these fields' values are read and kept;
    // the others are never fetched, so that wide rows (a photo per user) cost
    // nothing. An empty list keeps none: the rows are only counted.
    void keepOnlyFields(const std::vector<std::string> &names);

  private:
    // Fails, naming the field, its type and the server's text of the value,
    // when the driver handed out a value of the column changed, or when the
    // server will not take back `firstValue` (its first value that is not
    // Null) in the form it would be sent.
    void refuseChangedValues(const OdbcStatement &statement, const OdbcStatement::Column &column,
                             const DbValue *firstValue);
    std::ptrdiff_t fieldIndex(const std::string &name) const;
    bool isKept(const std::string &name) const;
    void requireOpen() const;

    bool m_keepAll = true;
    std::vector<std::string> m_kept;
    bool m_open = false;
    std::vector<std::string> m_fieldNames;
    std::vector<DbValue> m_fieldNulls;   // a Null of each field's kind, for reads past the end
    std::vector<std::ptrdiff_t> m_slots; // where each field's value is in a row; -1: not kept
    std::vector<std::vector<DbValue>> m_rows;
    std::size_t m_current = 0;
};
