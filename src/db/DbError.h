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
