#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

class QProcess;

// The network to the server going away in the middle of a run, for the
// tool's connections only. The kernel's packet filter (iptables) marks every
// connection that a socket of one group opens, the group of this object; at
// drop() every packet of a marked connection is dropped, both ways, and so
// is every new connection of that group (psqlODBC's cancel opens one): the
// tool hears nothing more and sends nothing that arrives, as when a cable is
// pulled or a router dies. Connections of any other group (the test's own
// checks, the server's other sessions) go on as before.
//
// The group and the mark are this process's own (from its pid), so that
// test programs running side by side never drop each other's connections.
// Every rule carries a comment naming the pid; rules that a process left
// behind when it died are removed by the next NetworkLoss made on the
// machine. Needs root and Debian's iptables (scripts/install-deps).
class NetworkLoss
{
  public:
    // Puts the marking rule in place: the tool's connections must be opened
    // after it. error() says what is missing when it could not.
    NetworkLoss();
    // Removes every rule this object added: the network is back.
    ~NetworkLoss();
    NetworkLoss(const NetworkLoss &) = delete;
    NetworkLoss &operator=(const NetworkLoss &) = delete;

    // Empty when the marking rule is in place; else what is missing (root,
    // iptables) or what iptables said.
    QString error() const { return m_error; }

    // The group whose connections go away, and the mark on them.
    gid_t group() const { return m_group; }
    quint32 mark() const { return m_mark; }

    // The network goes away for the marked connections. False, with error(),
    // when iptables refused the rules.
    bool drop();
    // The network comes back (the drop rules removed); the marking stays.
    bool restore();
    bool dropped() const { return m_dropped; }

    // Makes `process` start its program in the group (its real, effective
    // and only group), before QProcess::start().
    void startsInGroup(QProcess &process) const;
    // `program` and `arguments` as a command line that runs it in the group
    // (through setpriv), for a runner that takes a program and its arguments.
    QStringList commandInGroup(const QString &program, const QStringList &arguments) const;

    // While it lives, the sockets that this process opens (on any thread)
    // belong to the group: the process's effective group is the group's.
    // For a connection made in this process, the window's run; keep it only
    // around the connect, so that the test's own later connections stay out.
    class InGroup
    {
      public:
        explicit InGroup(const NetworkLoss &loss);
        ~InGroup() { leave(); }
        InGroup(const InGroup &) = delete;
        InGroup &operator=(const InGroup &) = delete;

        // Back to the process's own group before the end of the scope.
        void leave();
        bool entered() const { return m_entered; }

      private:
        gid_t m_previous;
        bool m_entered = false;
    };

  private:
    // Runs iptables with `arguments`; false, with m_error, when it fails.
    bool iptables(const QStringList &arguments);
    QStringList markRule() const;
    QList<QStringList> dropRules() const;

    gid_t m_group = 0;
    quint32 m_mark = 0;
    QString m_comment;
    bool m_marking = false;
    bool m_dropped = false;
    QString m_error;
};
