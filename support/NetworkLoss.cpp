/*
 * Cuts the network for chosen processes alone, by means of iptables rules tied to one object's
 * lifetime. Those processes run under a group id of their own; a marking rule stamps the
 * connections that group sends on, and drop() discards packets of stamped connections in both
 * directions until restore() or the destructor removes the rules. A connection must have sent
 * something while the marking rule was in place, or the drop rules do not match it. Failing
 * iptables calls leave their reason in m_error.
 */
#include "NetworkLoss.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

#include <grp.h>
#include <unistd.h>

namespace {

const QString commentPrefix = QStringLiteral("scaffolding-network-loss ");

QString iptablesProgram()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("iptables"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            QStringLiteral("iptables"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists under another
// user.
bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

// With pid 4321 the group is 1600004321 and the mark 0x5C0010E1. Group, mark and comment depend on
// the pid alone, so only one object per process may live at a time: a second would take the first
// one's rules for leftovers.
NetworkLoss::NetworkLoss()
    : m_group(gid_t(1600000000u + unsigned(::getpid()))),
      // Pids fit in 22 bits: the mark is this process's alone.
      m_mark(0x5C000000u | (quint32(::getpid()) & 0xFFFFFFu)),
      m_comment(commentPrefix + QString::number(::getpid()))
{
    if (::geteuid() != 0) {
        m_error = QStringLiteral("making the network go away needs root, to change the "
                                 "kernel's packet filter (iptables); this process runs as uid "
                                 "%1: run it as root")
                      .arg(::geteuid());
        return;
    }
    if (iptablesProgram().isEmpty()) {
        m_error = QStringLiteral("iptables is not installed, and making the network go away "
                                 "needs it: run scripts/install-deps (Debian's iptables)");
        return;
    }
    // Rules of processes that died before removing theirs, and of an
    // earlier process with this pid.
    for (const QString &chain : {QStringLiteral("OUTPUT"), QStringLiteral("INPUT")}) {
        QProcess list;
        list.start(iptablesProgram(),
                   {QStringLiteral("-w"), QStringLiteral("10"), QStringLiteral("-S"), chain});
        // A chain that cannot be listed is skipped; clearing leftovers is not a condition for
        // going on.
        if (!list.waitForFinished(30000) || list.exitCode() != 0)
            continue;
        static const QRegularExpression owner(commentPrefix + QStringLiteral("(\\d+)"));
        const QStringList lines =
            QString::fromLocal8Bit(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = owner.match(line);
            if (!match.hasMatch())
                continue;
            const qint64 pid = match.captured(1).toLongLong();
            // Another living process still needs its rules. Those with this pid are leftovers, as
            // this object has added none yet.
            if (pid != ::getpid() && processAlive(pid))
                continue;
            // -S prints each rule as the arguments that would add it, so exchanging -A for -D
            // deletes exactly that rule. splitCommand() keeps the quoted comment, which contains a
            // space, as one argument.
            QStringList rule = QProcess::splitCommand(line);
            if (rule.value(0) != u"-A")
                continue;
            rule[0] = QStringLiteral("-D");
            iptables(rule);
        }
    }
    // A failed deletion of a leftover must not pass for this object's own error; from here only
    // the marking rule's failure counts.
    m_error.clear();
    m_marking = iptables(QStringList{QStringLiteral("-A")} + markRule());
}

// Rules stay in the kernel after the process ends, so they have to be taken out here.
NetworkLoss::~NetworkLoss()
{
    restore();
    if (m_marking)
        iptables(QStringList{QStringLiteral("-D")} + markRule());
}

// The owner match knows the sender of local packets only, hence OUTPUT. CONNMARK marks the
// connection rather than the packet, which lets dropRules() recognise incoming replies as well.
QStringList NetworkLoss::markRule() const
{
    return {QStringLiteral("OUTPUT"),
            QStringLiteral("-m"),
            QStringLiteral("owner"),
            QStringLiteral("--gid-owner"),
            QString::number(m_group),
            QStringLiteral("-m"),
            QStringLiteral("comment"),
            QStringLiteral("--comment"),
            m_comment,
            QStringLiteral("-j"),
            QStringLiteral("CONNMARK"),
            QStringLiteral("--set-mark"),
            QStringLiteral("0x%1").arg(m_mark, 0, 16)};
}

// Adding, checking and deleting all use this list, because iptables finds a rule to delete by its
// full specification.
QList<QStringList> NetworkLoss::dropRules() const
{
    QList<QStringList> rules;
    for (const QString &chain : {QStringLiteral("OUTPUT"), QStringLiteral("INPUT")})
        rules.append({chain, QStringLiteral("-m"), QStringLiteral("connmark"),
                      QStringLiteral("--mark"), QStringLiteral("0x%1").arg(m_mark, 0, 16),
                      QStringLiteral("-m"), QStringLiteral("comment"), QStringLiteral("--comment"),
                      m_comment, QStringLiteral("-j"), QStringLiteral("DROP")});
    return rules;
}

bool NetworkLoss::iptables(const QStringList &arguments)
{
    QProcess process;
    // -w: another test process may be changing the rules at the same moment.
    process.start(iptablesProgram(),
                  QStringList{QStringLiteral("-w"), QStringLiteral("10")} + arguments);
    // False means either that iptables did not start or that it ran past 30 seconds. The error
    // text is taken before kill(), which could replace it.
    if (!process.waitForFinished(30000)) {
        m_error =
            QStringLiteral("iptables %1: %2").arg(arguments.join(u' '), process.errorString());
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("iptables %1 failed: %2")
                      .arg(arguments.join(u' '),
                           QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool NetworkLoss::drop()
{
    if (!m_marking) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the marking rule is not in place");
        return false;
    }
    if (m_dropped)
        return true;
    // Marked as dropped first: a rule added before a later one fails is
    // removed again by restore().
    m_dropped = true;
    for (const QStringList &rule : dropRules()) {
        if (!iptables(QStringList{QStringLiteral("-A")} + rule))
            return false;
    }
    return true;
}

bool NetworkLoss::restore()
{
    if (!m_dropped)
        return true;
    bool removed = true;
    for (const QStringList &rule : dropRules()) {
        // A rule that was never added is not there to remove.
        QProcess check;
        check.start(iptablesProgram(),
                    QStringList{QStringLiteral("-w"), QStringLiteral("10"), QStringLiteral("-C")} +
                        rule);
        // A non-zero exit from -C means the rule is absent. If the check itself times out, the
        // deletion is tried anyway.
        if (check.waitForFinished(30000) && check.exitCode() != 0)
            continue;
        // The call stands before "&& removed" so that the second rule is still tried after the
        // first one failed.
        removed = iptables(QStringList{QStringLiteral("-D")} + rule) && removed;
    }
    // After a failure the state stays dropped, so a later restore(), the destructor's included,
    // tries again.
    m_dropped = !removed;
    return removed;
}

void NetworkLoss::startsInGroup(QProcess &process) const
{
    // Copied so that the child's code does not depend on this object.
    const gid_t group = m_group;
    process.setChildProcessModifier([group] {
        // Between fork and exec: only async-signal-safe calls. A child that
        // cannot take the group must not run with the network still there.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0)
            ::_exit(125);
    });
}

QStringList NetworkLoss::commandInGroup(const QString &program, const QStringList &arguments) const
{
    // A full path: some runners exec it without looking along PATH.
    QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        setpriv = QStringLiteral("/usr/bin/setpriv");
    // The "--" ends setpriv's own options, so dashes in the program's arguments reach the program.
    return QStringList{setpriv,
                       QStringLiteral("--regid"),
                       QString::number(m_group),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("--"),
                       program} +
           arguments;
}

NetworkLoss::InGroup::InGroup(const NetworkLoss &loss) : m_previous(::getegid())
{
    // Only the effective group changes, and sockets opened until leave() count as the group's for
    // the marking rule.
    m_entered = ::setegid(loss.group()) == 0;
}

void NetworkLoss::InGroup::leave()
{
    // The flag stays true if switching back fails, so another call can retry; after success
    // further calls do nothing.
    if (m_entered)
        m_entered = ::setegid(m_previous) != 0;
}
