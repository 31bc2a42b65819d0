#include "RelayProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <stdexcept>

RelayProcess::RelayProcess(quint16 serverPort, double rttMs)
{
    m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/latency-relay"));
    m_process.setArguments({QStringLiteral("--to"), QStringLiteral("127.0.0.1:%1").arg(serverPort),
                            QStringLiteral("--rtt-ms"), QString::number(rttMs)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    // "listening <port>" once it accepts connections.
    QByteArray first;
    while (!first.endsWith('\n') && m_process.waitForReadyRead(10000))
        first += m_process.readAll();
    const QList<QByteArray> words = first.trimmed().split(' ');
    bool ok = false;
    if (words.size() == 2 && words.at(0) == "listening")
        m_port = words.at(1).toUShort(&ok);
    if (!ok)
        throw std::runtime_error("latency-relay did not start: " + first.toStdString());
}

RelayProcess::~RelayProcess()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

RelayProcess::Traffic RelayProcess::takeTraffic()
{
    // "closed <id> up <n> down <n> exchanges <n> open <n> late_us_mean <n>
    // late_us_max <n>", one line per connection that ended.
    Traffic traffic;
    qint64 exchanges = 0;
    qint64 connections = 0;
    qint64 lateSum = 0;
    const QDeadlineTimer deadline(5000);
    for (;;) {
        m_output += m_process.readAll();
        bool allClosed = false;
        qsizetype end;
        while ((end = m_output.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = m_output.left(end).trimmed().split(' ');
            m_output.remove(0, end + 1);
            if (words.size() >= 14 && words.at(0) == "closed") {
                ++connections;
                exchanges += words.at(7).toLongLong();
                allClosed = words.at(9) == "0";
                lateSum += words.at(11).toLongLong();
                traffic.lateMicrosecondsMax =
                    std::max(traffic.lateMicrosecondsMax, words.at(13).toLongLong());
            }
        }
        if (allClosed) {
            traffic.exchanges = exchanges;
            traffic.lateMicrosecondsMean = lateSum / connections;
            return traffic;
        }
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return traffic;
    }
}
