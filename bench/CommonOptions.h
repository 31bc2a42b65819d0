#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// What every bench program is asked alike: how many users, how many runs, at
// which round-trip times, and which builds of the tool.
struct CommonOptions
{
    // The program's defaults for --users, --rtt-ms and --runs.
    CommonOptions(QList<qint64> users, QList<double> rttMs, int runs)
        : users(std::move(users)), rttMs(std::move(rttMs)), runs(runs)
    {}

    QList<qint64> users;
    // Round-trip times to put between the programs and the server; 0 connects
    // directly, anything else through latency-relay.
    QList<double> rttMs;
    int runs;
    QString toolProgram = QStringLiteral(SCAFFOLDING_PROGRAM);
    // Another build of the tool (an earlier commit's), measured as "before".
    QString beforeProgram;
};

// Reads a bench program's "--option value" pairs. Every refusal throws
// std::invalid_argument: the reason, then the program's usage text.
class OptionReader
{
  public:
    // `mostCount` caps --users and --runs; 0 leaves them open upwards.
    explicit OptionReader(const char *usage, qint64 mostCount = 0);

    // Takes one of the program's own options; false for one it does not know.
    using MoreOptions = std::function<bool(const QString &option, const QString &value)>;
    // Reads `arguments` (the program's name first) over the defaults in
    // `options`, handing any other option to `more`.
    void read(const QStringList &arguments, CommonOptions &options,
              const MoreOptions &more = {}) const;

    [[noreturn]] void refuse(const QString &why) const;
    qint64 positive(const QString &text, const QString &option) const;
    // `what` names the numbers in the refusal: "KiB", "whole numbers".
    qint64 whole(const QString &text, const QString &option, qint64 least, qint64 most,
                 const QString &what) const;
    double milliseconds(const QString &text, const QString &option) const;

    // "a,b,c", each item read by `item`.
    template <typename Read> static auto list(const QString &value, Read item)
    {
        QList<decltype(item(QString()))> items;
        for (const QString &text : value.split(u',', Qt::SkipEmptyParts))
            items.append(item(text));
        return items;
    }

  private:
    const char *m_usage;
    qint64 m_mostCount;
};
