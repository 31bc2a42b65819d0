#pragma once

#include "db/DbComponent.h"

#include <string>
#include <vector>

// A statement run for its effect: its result, if any, is not read.
class DbCommand : public DbComponent
{
  public:
    explicit DbCommand(std::string name);

    void setCommandText(const std::string &text);
    // Several statements, run in this order by every execution: the text is
    // them joined by ';', and their parameters are set by name as for one.
    void setCommandTexts(const std::vector<std::string> &statements);

    // Runs the text once with the current parameter values. Each text is
    // prepared once per connection and keeps its parameters bound while
    // their values keep their kinds and sizes, so alternating texts costs
    // no new preparing (FreeTDS prepares again whenever parameters are bound
    // anew, a round trip each time).
    void execute();

    // Most values of executeForEach() that go to the server together. These
    // already take most of the waiting for the server away; more would take
    // little more of it and cost memory while a run is on its way: psqlODBC
    // writes the values, pictures and all, into the statements' text.
    static constexpr std::size_t mostSetsPerRoundTrip = 10;
    // Runs the text once for each of `values` as the parameter `name`, in
    // order, the other parameters as they are set: for each value every
    // statement in turn, exactly as execute() would one value after the
    // other. Where the driver runs a batch of statements with an array of
    // values, up to mostSetsPerRoundTrip values can take one round trip to
    // the server; elsewhere the statements run one at a time. A driver that
    // says it runs batches but refuses the joined text fails with its reason.
    //
    // Which way is faster depends on the path to the server: an array saves
    // two round trips per value, but psqlODBC writes its values into the
    // statements' text, which costs the server more to read than the bound
    // values of a prepared statement. So both ways are timed, on the first
    // runs of values and now and then afterwards, and the faster one is taken.
    // They write the same rows in the same order.
    void executeForEach(const std::string &name, const std::vector<DbValue> &values);

  protected:
    std::string textToPrepare(const std::string &sql) override;

  private:
    // Whether the driver of the current connection runs batches with arrays
    // of values; asked once per connection.
    bool arraysPossible();
    // False, having run nothing, when the driver takes no array of these values.
    bool executeAsArray(const std::string &name, const std::vector<DbValue> &values);
    void executeOneByOne(const std::string &name, const std::vector<DbValue> &values);

    enum Way { OneByOne, AsArray };
    // The way the next run of values takes, by the times measured so far.
    Way nextWay();

    std::vector<std::string> m_statements;
    std::weak_ptr<DbConnection> m_askedConnection;
    bool m_arrays = false;
    // Seconds per value each way lately, for this text on this connection,
    // and how many runs went each way.
    std::string m_timedText;
    double m_secondsPerValue[2] = {0, 0};
    int m_runs[2] = {0, 0};
    int m_runsSinceSlowerWay = 0;
};
