#pragma once

#include <stdexcept>
#include <string>

// Every failure of the database layer: the message is what the user sees.
class DbError : public std::runtime_error
{
  public:
    explicit DbError(const std::string &message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The server ended the transaction so that another session's could go on (a
// deadlock victim, a serialization failure): nothing of it stays, and the
// same work may succeed when it is started again.
class LostToAnotherSession : public DbError
{
  public:
    using DbError::DbError;
};

// A commit that the database did not confirm in time: it may have been
// written or not, and only a look at the data tells.
class CommitUnconfirmed : public DbError
{
  public:
    using DbError::DbError;
};
