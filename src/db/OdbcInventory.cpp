#include "OdbcInventory.h"

#include <sql.h>
#include <sqlext.h>

namespace {

class Environment
{
  public:
    Environment()
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
            m_env = SQL_NULL_HENV;
            return;
        }
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Environment()
    {
        if (m_env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    SQLHENV handle() const { return m_env; }

  private:
    SQLHENV m_env = SQL_NULL_HENV;
};

template <typename Fetch> QStringList collect(Fetch fetch)
{
    QStringList names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[512] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = fetch(direction, name, SQLSMALLINT(sizeof name), &length);
        if (!SQL_SUCCEEDED(r))
            break;
        const QString n = QString::fromLocal8Bit(reinterpret_cast<const char *>(name));
        if (!n.isEmpty() && !names.contains(n, Qt::CaseInsensitive))
            names.append(n);
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

} // namespace

OdbcInventory OdbcInventory::query()
{
    OdbcInventory inventory;
    Environment env;
    if (env.handle() == SQL_NULL_HENV)
        return inventory;
    SQLCHAR description[1024];
    SQLSMALLINT descriptionLength = 0;
    inventory.dataSources =
        collect([&](SQLUSMALLINT dir, SQLCHAR *name, SQLSMALLINT size, SQLSMALLINT *length) {
            return SQLDataSources(env.handle(), dir, name, size, length, description,
                                  SQLSMALLINT(sizeof description), &descriptionLength);
        });
    inventory.drivers =
        collect([&](SQLUSMALLINT dir, SQLCHAR *name, SQLSMALLINT size, SQLSMALLINT *length) {
            return SQLDrivers(env.handle(), dir, name, size, length, description,
                              SQLSMALLINT(sizeof description), &descriptionLength);
        });
    return inventory;
}
