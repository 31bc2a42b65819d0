#pragma once

#include "app/SettingsFacts.h"
#include "seeding/SeedingParts.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class OpenQuestion;
class QPushButton;
class RunSignals;
class SeedingRun;
enum class SeedingResult;

// The program's one window: a small always-on-top tool window whose button
// gives every user the "Scaffolding" desktop object.
class TForm1 : public QWidget
{
    Q_OBJECT
  public:
    // Builds the window and its parts and loads the pictures; throws when a
    // picture is missing or broken.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The pictures and the components, under their names: Parts.Scaffolding,
    // Parts.ADOQuery1, ...
    SeedingParts Parts;
    QPushButton *Button2 = nullptr;

    // Sets WorkDir and gives the components the settings file there.
    void FormCreate(QObject *Sender);
    // Starts the action on a thread of its own and returns: the window stays
    // live while it runs. Refuses to start while a run is going.
    void Button2Click(QObject *Sender);

    // Whether a press's run is going.
    bool isRunning() const { return m_run != nullptr; }

  Q_SIGNALS:
    // A press's run has ended, its box shown (tests wait on it).
    void runEnded();

  protected:
    void showEvent(QShowEvent *event) override;
    // During a run asks whether to stop and undo, while the run goes on; a
    // yes cancels the statement under way, and the window closes once the
    // rollback is done.
    void closeEvent(QCloseEvent *event) override;

  private:
    void showProgress(qsizetype done, qsizetype total);
    // The run has ended: the window is as before the press, an open question
    // is gone, then the result or the error is shown.
    void endRun();
    void runCompleted(SeedingResult result);
    void runFailed(const QString &message);
    void runStopped();

    bool m_centred = false;
    // Declared before the run: the run's thread still tells them as it ends.
    std::unique_ptr<RunSignals> m_signals;
    std::unique_ptr<SeedingRun> m_run;
    QPointer<OpenQuestion> m_question; // the stop question while it is open
    bool m_stopRequested = false;      // answered yes: the run is unwinding
    SettingsFileFacts m_settings;      // what FormCreate found of the settings file
};

// The window while it exists (see openMainWindow()); null before and after.
extern TForm1 *Form1;
