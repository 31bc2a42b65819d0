#pragma once

#include <QString>

#include <stdexcept>

// Every failure of the database layer: the message is what the user sees.
class DbError : public std::runtime_error
{
  public:
    explicit DbError(const QString &message);
    QString message() const { return m_message; }

  private:
    QString m_message;
};

// The server ended the transaction so that another session's could go on (a
// deadlock victim, a serialization failure): nothing of it stays, and the
// same work may succeed when it is started again.
class LostToAnotherSession : public DbError
{
  public:
    using DbError::DbError;
};
