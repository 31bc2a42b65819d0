#pragma once

#include <QString>

// The statements the database layer sends of its own, beside the ones its
// callers give it.
namespace SessionTexts {

// SQL Server's transaction, run by T-SQL (see DbConnection::begin()): every
// statement from here on belongs to a transaction that only an explicit
// COMMIT ends, and any error rolls it back whole.
inline const QString beginImplicitTransactions =
    QStringLiteral("SET IMPLICIT_TRANSACTIONS ON; SET XACT_ABORT ON");
// A transaction that the server ended on its own makes COMMIT fail ("no
// corresponding BEGIN TRANSACTION"): never a success for what is not there.
inline const QString commit =
    QStringLiteral("COMMIT TRANSACTION; SET IMPLICIT_TRANSACTIONS OFF; SET XACT_ABORT OFF");
inline const QString rollback = QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; "
                                               "SET IMPLICIT_TRANSACTIONS OFF; "
                                               "SET XACT_ABORT OFF");

// Whether the server takes a datetimeoffset back from its text, as the
// inserts will send it: SQL Server does; Babelfish refuses it ("column is of
// type datetimeoffset but expression is of type varchar").
inline const QString datetimeoffsetFromText =
    QStringLiteral("DECLARE @probe TABLE (v datetimeoffset(7)); INSERT INTO @probe (v) VALUES (?)");

} // namespace SessionTexts
