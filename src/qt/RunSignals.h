#pragma once

#include "app/SeedingRun.h"

#include <QObject>
#include <QString>

// A run's observer for a Qt window: what the run tells on its own thread
// comes to the window's thread as queued signals.
class RunSignals : public QObject, public SeedingObserver
{
    Q_OBJECT
  public:
    explicit RunSignals(QObject *parent = nullptr) : QObject(parent) {}

    void progressed(std::size_t done, std::size_t total) override
    {
        Q_EMIT progressChanged(qsizetype(done), qsizetype(total));
    }
    void completed(SeedingResult result) override { Q_EMIT runCompleted(result); }
    void failed(const std::string &message) override
    {
        Q_EMIT runFailed(QString::fromStdString(message));
    }
    void stopped() override { Q_EMIT runStopped(); }

  Q_SIGNALS:
    void progressChanged(qsizetype done, qsizetype total);
    void runCompleted(SeedingResult result);
    void runFailed(const QString &message);
    void runStopped();
};
