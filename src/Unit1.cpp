#include "Unit1.h"

#include "app/Application.h"
#include "app/SeedingThread.h"
#include "app/WorkDir.h"
#include "seeding/CarriedFiles.h"
#include "seeding/SetScaffolding.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

TForm1 *Form1 = nullptr;

namespace {

const QString windowCaption = QStringLiteral("Set Scaffolding");
const QString stopQuestion = QStringLiteral("Stop and undo? Nothing will be written.");

// The icon the program carries; none when it carries no icon (the pictures'
// check has refused such a build before the window is made).
QIcon carriedIcon()
{
    QPixmap pixmap;
    if (const Bytes *png = carriedFile(CarriedNames::icon))
        pixmap.loadFromData(png->data(), uint(png->size()), "PNG");
    return QIcon(pixmap);
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(windowCaption);
    setWindowIcon(carriedIcon());
    // Requested as the window font of the original design; Qt falls back to
    // the system's sans serif where it is not installed.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(250, 72);

    Button2 = new QPushButton(windowCaption, this);
    Button2->setGeometry(48, 24, 161, 33);
    Button2->setDefault(true);
    Button2->setAutoDefault(true);
    Button2->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(Button2);
    connect(Button2, &QPushButton::clicked, this,
            [this] { Application::guard([this] { Button2Click(Button2); }); });
}

TForm1::~TForm1()
{
    if (m_run)
        QGuiApplication::restoreOverrideCursor();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject * /*Sender*/)
{
    initWorkDir();
    Parts.useSettingsFile(settingsFileInWorkDir());
    m_settings = SettingsFileFacts::inspect(Parts.settingsFile());
}

void TForm1::Button2Click(QObject * /*Sender*/)
{
    if (m_run)
        return;
    // FormCreate failed (the current folder was gone): the press says why
    // again rather than connect with no settings at all.
    if (WorkDir.isEmpty())
        FormCreate(this);
    m_stopRequested = false;
    m_run = std::make_unique<SeedingThread>(Parts, m_settings);
    connect(m_run.get(), &SeedingThread::progressed, this, &TForm1::showProgress,
            Qt::QueuedConnection);
    connect(m_run.get(), &SeedingThread::completed, this, &TForm1::runCompleted,
            Qt::QueuedConnection);
    connect(m_run.get(), &SeedingThread::failed, this, &TForm1::runFailed, Qt::QueuedConnection);
    connect(m_run.get(), &SeedingThread::stopped, this, &TForm1::runStopped, Qt::QueuedConnection);
    Button2->setEnabled(false);
    // The busy cursor is an arrow with a busy sign: the window still answers.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_run->start();
}

void TForm1::showProgress(qsizetype done, qsizetype total)
{
    if (m_run)
        Button2->setText(QStringLiteral("Seeding users: %1/%2").arg(done).arg(total));
}

void TForm1::endRun()
{
    m_run.reset();
    if (m_question)
        m_question->dismiss();
    m_question = nullptr;
    QGuiApplication::restoreOverrideCursor();
    Button2->setText(windowCaption);
    Button2->setEnabled(true);
}

void TForm1::runCompleted(SeedingResult result)
{
    endRun();
    if (Application *app = Application::instance())
        app->showMessage(seedingResultMessage(result));
    close();
    Q_EMIT runEnded();
}

void TForm1::runFailed(const QString &message)
{
    endRun();
    if (Application *app = Application::instance())
        app->showException(message);
    Q_EMIT runEnded();
}

void TForm1::runStopped()
{
    // Rolled back: nothing was written, and the close that asked for the
    // stop now goes through.
    endRun();
    close();
    Q_EMIT runEnded();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_run) {
        QWidget::closeEvent(event);
        return;
    }
    // The window stays until the run has unwound; the run's own end closes it.
    event->ignore();
    if (m_question || m_stopRequested)
        return;
    Application *app = Application::instance();
    if (!app)
        return;
    m_question = app->askWithoutWaiting(stopQuestion, this);
    connect(m_question, &OpenQuestion::answered, this, [this](bool stop) {
        m_question->deleteLater();
        m_question = nullptr;
        if (!stop || !m_run)
            return;
        m_stopRequested = true;
        m_run->stop();
    });
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    Button2->setFocus(Qt::ActiveWindowFocusReason);
    // Centred on the primary screen when first shown; a frame larger than the
    // screen is pinned to its top left corner.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize frame = frameGeometry().size();
        const int x = std::max(0, (area.width() - frame.width()) / 2);
        const int y = std::max(0, (area.height() - frame.height()) / 2);
        move(area.x() + x, area.y() + y);
    }
}
