#pragma once

#include <string>

// The statements the database layer sends of its own, beside the ones its
// callers give it.
namespace SessionTexts {

// SQL Server's transaction, run by T-SQL (see DbConnection::begin()): every
// statement from here on belongs to a transaction that only an explicit
// COMMIT ends, and any error rolls it back whole.
inline const std::string beginImplicitTransactions =
    "SET IMPLICIT_TRANSACTIONS ON; SET XACT_ABORT ON";
// A transaction that the server ended on its own makes COMMIT fail ("no
// corresponding BEGIN TRANSACTION"): never a success for what is not there.
inline const std::string commit =
    "COMMIT TRANSACTION; SET IMPLICIT_TRANSACTIONS OFF; SET XACT_ABORT OFF";
inline const std::string rollback = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; "
                                    "SET IMPLICIT_TRANSACTIONS OFF; "
                                    "SET XACT_ABORT OFF";

// The server's own limits on the waits of the session, in milliseconds
// (see TimeLimits.h): PostgreSQL stops a lock wait at the first, a statement
// at the second, and ends a session left idle in a transaction (its client
// gone with the network) at the third; SQL Server stops a lock wait at its
// LOCK_TIMEOUT. Sent before each transaction, with the limit of the time.
inline std::string postgresqlTimeLimits(long long lockMs, long long statementMs,
                                        long long idleMs)
{
    return "SET lock_timeout = " + std::to_string(lockMs) +
           "; SET statement_timeout = " + std::to_string(statementMs) +
           "; SET idle_in_transaction_session_timeout = " + std::to_string(idleMs);
}
inline std::string sqlServerLockTimeLimit(long long lockMs)
{
    return "SET LOCK_TIMEOUT " + std::to_string(lockMs);
}
// PostgreSQL 14 and later also look for a client that has gone (its socket
// cut by the tool) while a statement runs, and end it there and then rather
// than at the statement's end.
inline std::string postgresqlClientCheck(long long intervalMs)
{
    return "; SET client_connection_check_interval = " + std::to_string(intervalMs);
}
inline constexpr int postgresqlClientCheckFrom = 14;

// Put before the statements a command prepares on SQL Server: a call that
// finds no transaction (the server ended the run's) does nothing, and the
// rollback that follows the error takes the rest.
inline const std::string sqlServerStopWithoutTransaction = "IF @@TRANCOUNT = 0 RETURN";

// Whether the server takes a datetimeoffset back from its text, as the
// inserts will send it: SQL Server does; Babelfish refuses it ("column is of
// type datetimeoffset but expression is of type varchar").
inline const std::string datetimeoffsetFromText =
    "DECLARE @probe TABLE (v datetimeoffset(7)); INSERT INTO @probe (v) VALUES (?)";

} // namespace SessionTexts
