#include "seeding/SetScaffolding.h"

#include "db/DbCommand.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "seeding/ObjectRecord.h"
#include "seeding/PictureHolder.h"
#include "seeding/PictureToByteBlock.h"
#include "seeding/ScaffoldingTexts.h"
#include "seeding/SeedingParts.h"

#include "db/DbError.h"

#include <exception>
#include <random>
#include <thread>

namespace {

// The check opens the connection; the walk and the inserts share it, so that
// all of them belong to one transaction.
std::shared_ptr<DbConnection> shareOneConnection(SeedingParts &parts)
{
    std::shared_ptr<DbConnection> connection = parts.ADOQuery2.connection();
    parts.ADOQuery1.useConnection(connection);
    parts.ADOCommand1.useConnection(connection);
    return connection;
}

// After a failure the connection may be dead (a server restarted mid-run):
// letting go of it makes the next press connect afresh.
class ReleaseOnFailure
{
  public:
    explicit ReleaseOnFailure(SeedingParts &parts) : m_parts(parts) {}
    ~ReleaseOnFailure()
    {
        if (std::uncaught_exceptions() > m_exceptionsAtStart) {
            m_parts.ADOQuery2.releaseConnection();
            m_parts.ADOQuery1.releaseConnection();
            m_parts.ADOCommand1.releaseConnection();
        }
    }
    ReleaseOnFailure(const ReleaseOnFailure &) = delete;
    ReleaseOnFailure &operator=(const ReleaseOnFailure &) = delete;

  private:
    SeedingParts &m_parts;
    int m_exceptionsAtStart = std::uncaught_exceptions();
};

bool objectExists(DbQuery &check)
{
    check.close();
    // Only whether a row comes back counts: the rows' pictures are not fetched.
    check.keepOnlyFields({});
    check.setSql(ScaffoldingTexts::existenceCheck);
    check.setParameter(QStringLiteral("obj"), ObjectRecord::name);
    check.open();
    return !check.atEnd();
}

void openUsers(DbQuery &users)
{
    users.close();
    // Only the id is kept per user, however wide the rows of Users are.
    users.keepOnlyFields({ScaffoldingTexts::userIdField});
    users.setSql(ScaffoldingTexts::selectUsers);
    users.open();
}

// The pause before a run starts again: random, so that two runs that lost to
// each other do not meet again, and longer after each loss.
std::chrono::milliseconds pauseBeforeAttempt(int attempt)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> spread(100, 400 * (attempt - 1));
    return std::chrono::milliseconds(spread(random));
}

// Once the commit has been sent, a failure is final: the server may have
// committed, and starting again could report "Update is already!" for the
// run's own rows. But one: a commit that the server refused because another
// run won (a serialization failure, which PostgreSQL and Babelfish may find
// only at the commit) is the server's word that nothing was committed, and
// the run starts again as after any other loss.
class CommitSent : public std::exception
{
  public:
    explicit CommitSent(std::exception_ptr failure) : m_failure(std::move(failure)) {}
    [[noreturn]] void rethrow() const { std::rethrow_exception(m_failure); }
    const char *what() const noexcept override { return "commit failed"; }

  private:
    std::exception_ptr m_failure;
};

SeedingResult seedOnce(SeedingParts &parts, const SeedingProgress &progress)
{
    const ReleaseOnFailure release(parts);
    DbTransaction transaction(shareOneConnection(parts), IsolationLevel::Serializable,
                              parts.ADOQuery2.name());

    if (objectExists(parts.ADOQuery2))
        return SeedingResult::AlreadyThere;

    // The pictures never change: their bytes are taken once, not per user.
    ObjectRecord::Pictures pictures;
    const auto take = [](const PictureHolder &picture, QByteArray &block) {
        Bytes bytes;
        PictureToByteBlock(picture, bytes);
        block = QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    };
    take(parts.Scaffolding, pictures.jpg);
    take(parts.ScaffoldingGray, pictures.jpgGray);
    take(parts.ScaffoldingBmp, pictures.bmp);

    DbQuery &users = parts.ADOQuery1;
    DbCommand &command = parts.ADOCommand1;
    openUsers(users);
    const qsizetype total = users.rowCount();
    // For each user ObjectTbl's row, then BackObjectTbl's, in the order of
    // Users. A run of users goes to the server together where the driver
    // takes a batch of statements with an array of values: one round trip for
    // many users instead of two per user, the same rows in the same order.
    command.setCommandTexts(
        {ScaffoldingTexts::insertObjectTbl, ScaffoldingTexts::insertBackObjectTbl});
    ObjectRecord::bind(command, QVariant(), pictures);
    qsizetype done = 0;
    while (!users.atEnd()) {
        QVariantList userids;
        while (!users.atEnd() && userids.size() < DbCommand::mostSetsPerRoundTrip) {
            userids.append(users.fieldByName(ScaffoldingTexts::userIdField));
            users.next();
        }
        command.executeForEach(ObjectRecord::userIdParameter, userids);
        done += userids.size();
        if (progress)
            progress(done, total);
    }

    try {
        transaction.commit();
    } catch (const LostToAnotherSession &) {
        throw;
    } catch (const CommitUnconfirmed &e) {
        throw CommitSent(std::make_exception_ptr(CommitUnconfirmed(
            e.message() + QStringLiteral(". Run set-scaffolding --check to see whether the "
                                         "object is there."))));
    } catch (...) {
        throw CommitSent(std::current_exception());
    }
    return SeedingResult::Completed;
}

} // namespace

SeedingResult setScaffolding(SeedingParts &parts, const SeedingEvents &events)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return seedOnce(parts, events.progress);
        } catch (const CommitSent &sent) {
            sent.rethrow();
        } catch (const LostToAnotherSession &loss) {
            // Rolled back, nothing of it stays: the other run has the tables
            // now, and the check will most likely find its object.
            if (attempt >= mostSeedingAttempts)
                throw;
            if (events.restarting)
                events.restarting(attempt + 1, mostSeedingAttempts, loss.message());
            const std::chrono::milliseconds pause = pauseBeforeAttempt(attempt + 1);
            if (events.wait)
                events.wait(pause);
            else
                std::this_thread::sleep_for(pause);
        }
    }
}

SeedingResult setScaffolding(SeedingParts &parts, const SeedingProgress &progress)
{
    SeedingEvents events;
    events.progress = progress;
    return setScaffolding(parts, events);
}

SeedingPlan checkScaffolding(SeedingParts &parts)
{
    // Read-only, yet in a transaction so that the check and the count see one state.
    const ReleaseOnFailure release(parts);
    DbTransaction transaction(shareOneConnection(parts), IsolationLevel::Serializable,
                              parts.ADOQuery2.name());
    SeedingPlan plan;
    plan.alreadyThere = objectExists(parts.ADOQuery2);
    if (!plan.alreadyThere) {
        openUsers(parts.ADOQuery1);
        plan.users = parts.ADOQuery1.rowCount();
    }
    return plan;
}

QString seedingResultMessage(SeedingResult result)
{
    return result == SeedingResult::Completed ? ScaffoldingTexts::completed
                                              : ScaffoldingTexts::alreadyThere;
}

QString seedingRestartText(int attempt, int attempts, const QString &reason)
{
    return QStringLiteral("The database gave this run up for another session's sake (%1); "
                          "nothing of it was written. Starting again: attempt %2 of %3.")
        .arg(reason)
        .arg(attempt)
        .arg(attempts);
}
