#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <string>

// What a box would show; tests answer boxes through Application::setBoxAnswerer
// instead of a person.
struct BoxRequest
{
    enum class Kind { Message, Exception, StartupError, Question };
    Kind kind;
    QString title;
    QString text;
};
using BoxAnswerer = std::function<void(const BoxRequest &)>;

// A yes/no question on screen that holds nothing up while it waits: the
// answer comes as answered(), once.
class OpenQuestion : public QObject
{
    Q_OBJECT
  public:
    explicit OpenQuestion(QObject *parent) : QObject(parent) {}
    // Takes the question away unanswered; answered() does not come.
    void dismiss();
    // What the box, or a test standing in for a person, calls with the answer.
    void answer(bool yes);

  Q_SIGNALS:
    void answered(bool yes);

  private:
    friend class Application;
    QPointer<QWidget> m_box;
    bool m_done = false;
};

// The application object: its title, the boxes, closing the main window, and
// the one place where an exception that escapes an event handler is caught.
class Application : public QApplication
{
    Q_OBJECT
  public:
    Application(int &argc, char **argv);
    ~Application() override;

    static Application *instance();
    QString title() const { return m_title; }

    // The window that ends the program when it closes (with exit code 0).
    void setMainForm(QWidget *form);

    // Runs an event handler. An exception that escapes it is shown in the
    // exception box and the program goes on: no exception crosses Qt's event loop.
    static void guard(const std::function<void()> &handler);

    // Shows a text and waits until the user dismisses the box.
    void showMessage(const QString &text);
    // The exception box: the message with the "." rule, the stop icon.
    void showException(const QString &message);
    // Asks a yes/no question and returns at once: the answer comes from the
    // question, which `owner` owns. No is the default and what Esc gives.
    OpenQuestion *askWithoutWaiting(const QString &text, QObject *owner);

    // The last resort after a failure while the window is being built; works
    // with or without an application object.
    static void showStartupError(const std::exception &error, const QString &programFile);

    // Tests answer every box through this instead of a person; an empty
    // function restores the real boxes.
    static void setBoxAnswerer(BoxAnswerer answerer);
    // What the answerer's side says to every question while it stands in
    // for a person, right after it is asked; no until set. Without a value
    // the questions stay open, unanswered.
    static void setQuestionAnswer(std::optional<bool> yes);

    bool notify(QObject *receiver, QEvent *event) override;

  private:
    QString m_title;
    QPointer<QWidget> m_mainForm;
};

// The message of any exception, as the user sees it.
QString exceptionMessage(const std::exception &error);

// A text of the core (UTF-8), as Qt holds it.
QString fromCore(const std::string &text);
