#include "qt/Application.h"

#include "app/ApplicationTitle.h"
#include "app/BoxTexts.h"
#include "app/ProgramVersion.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTimer>

#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

// The room a window manager's title bar takes beside the title: its icon,
// close box and margins.
constexpr int titleBarButtonsRoom = 120;

BoxAnswerer &boxAnswerer()
{
    static BoxAnswerer answerer;
    return answerer;
}

std::optional<bool> &questionAnswer()
{
    static std::optional<bool> yes = false;
    return yes;
}

QString demangledKind(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
}

// A window manager draws a box's title in a bar as wide as the box, beside
// its own buttons: a box sized to a short text ("Completed!") cut its title
// to "s... g". The box is made wide enough for the title, in the bar's
// font, and the bar's buttons.
void fitTitle(QMessageBox &box)
{
    const int needed = QFontMetrics(QApplication::font("QWorkspaceTitleBar"))
                           .horizontalAdvance(box.windowTitle()) +
                       titleBarButtonsRoom;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

// Boxes are modal over the main window: it is disabled meanwhile, so the button
// cannot be pressed twice, and it repaints behind the box.
void runBox(QMessageBox &box)
{
    fitTitle(box);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

QString exceptionMessage(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString fromCore(const std::string &text)
{
    return QString::fromStdString(text);
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv),
      m_title(fromCore(applicationTitleFromProgramFile(argc > 0 && argv[0] ? argv[0] : "")))
{
    setApplicationName(m_title);
    setApplicationVersion(fromCore(programVersion()));
    // The main window is a tool window, which Qt does not count as a last
    // window; its close is watched in notify() instead.
    setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

Application *Application::instance()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

void Application::setMainForm(QWidget *form)
{
    m_mainForm = form;
}

void Application::guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        if (Application *app = instance())
            app->showException(exceptionMessage(error));
    } catch (...) {
        if (Application *app = instance())
            app->showException(QStringLiteral("Unknown error"));
    }
}

void Application::showMessage(const QString &text)
{
    if (const BoxAnswerer &answer = boxAnswerer()) {
        answer({BoxRequest::Kind::Message, m_title, text});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::NoButton, m_mainForm);
    runBox(box);
}

void Application::showException(const QString &message)
{
    const QString text = fromCore(exceptionBoxText(message.toStdString()));
    if (const BoxAnswerer &answer = boxAnswerer()) {
        answer({BoxRequest::Kind::Exception, m_title, text});
        return;
    }
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::NoButton, m_mainForm);
    runBox(box);
}

void OpenQuestion::dismiss()
{
    m_done = true;
    if (m_box)
        m_box->close();
}

void OpenQuestion::answer(bool yes)
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT answered(yes);
}

OpenQuestion *Application::askWithoutWaiting(const QString &text, QObject *owner)
{
    auto *question = new OpenQuestion(owner);
    if (const BoxAnswerer &answer = boxAnswerer()) {
        answer({BoxRequest::Kind::Question, m_title, text});
        if (const std::optional<bool> yes = questionAnswer())
            QTimer::singleShot(0, question, [question, yes] { question->answer(*yes); });
        return question;
    }
    auto *box = new QMessageBox(QMessageBox::Question, m_title, text,
                                QMessageBox::Yes | QMessageBox::No, m_mainForm);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Saying no is the safe side: a stray Enter or Esc lets the work go on.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::ApplicationModal);
    fitTitle(*box);
    connect(box, &QMessageBox::finished, question,
            [question](int button) { question->answer(button == QMessageBox::Yes); });
    question->m_box = box;
    box->open();
    return question;
}

void Application::showStartupError(const std::exception &error, const QString &programFile)
{
    const QString text = fromCore(startupErrorText(
        demangledKind(error).toStdString(), QFileInfo(programFile).fileName().toStdString(),
        reinterpret_cast<std::uintptr_t>(&error), error.what()));
    const QString title = QStringLiteral("Application Error");
    // Also on stderr: a start-up failure on a machine nobody watches still leaves a trace.
    std::fputs(text.toLocal8Bit().constData(), stderr);
    if (const BoxAnswerer &answer = boxAnswerer()) {
        answer({BoxRequest::Kind::StartupError, title, text});
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, nullptr);
    runBox(box);
}

void Application::setBoxAnswerer(BoxAnswerer answerer)
{
    boxAnswerer() = std::move(answerer);
}

void Application::setQuestionAnswer(std::optional<bool> yes)
{
    questionAnswer() = yes;
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        // Handlers run through guard(); this only catches what slipped past it.
        showException(exceptionMessage(error));
        return true;
    }
    // Closing the main window ends the program, once the handler that asked
    // for it has run to its end.
    if (event->type() == QEvent::Close && receiver == m_mainForm && event->isAccepted())
        QCoreApplication::exit(0);
    return handled;
}
