/*
 * Drives the real main window inside the test process and checks its look, its start-up, what a
 * press does when the work fails, and how closing ends the program. Before each test init() builds
 * a new WindowFixture; a test that needs a settings file writes it before openWindow(), so that
 * the window finds it on opening. The boxes the program asks for are then read from fixture->boxes
 * in the order they came, except in the width test, which opens real ones.
 */
#include "CoreValues.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowProgram.h"
#include "qt/Application.h"
#include "settings/ConnectionString.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Nothing listens on port 1, so every press fails at once with a database error.
const QByteArray ClosedServer = "[Password]\nPassword=secret-password\n[UserName]\nUserName=sa\n"
                                "[ServerName]\nServerName=127.0.0.1,1\n";

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> fixture;
    // Declared after fixture, so it is destroyed first even if cleanup() has not run.
    std::unique_ptr<TForm1> form;

    // Waits for the window to become active because the focus check and the key presses depend on
    // it: Qt gives keyboard focus only to a widget of the active window.
    void openWindow()
    {
        form = openMainWindow();
        QCOMPARE(Form1, form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

  private Q_SLOTS:
    void init() { fixture = std::make_unique<WindowFixture>(); }
    void cleanup()
    {
        // The window goes while its fixture still stands. Destroying it must also set Form1 back
        // to null, or a later test could reach a dead window.
        form.reset();
        QCOMPARE(Form1, nullptr);
        fixture.reset();
    }

    // A window manager cuts a title that its box is too narrow for ("s... g"):
    // every box is at least as wide as its title in the title bar's font and
    // the bar's own buttons, whatever short text it shows.
    void boxesAreWideEnoughForTheirTitle_data()
    {
        QTest::addColumn<int>("kind"); // 0 message, 1 error, 2 question
        QTest::newRow("the result") << 0;
        QTest::newRow("an error") << 1;
        QTest::newRow("the stop question") << 2;
    }
    void boxesAreWideEnoughForTheirTitle()
    {
        QFETCH(int, kind);
        // With no answerer set, the box appears as a real QMessageBox, which has a width to
        // measure.
        Application::setBoxAnswerer({});
        Application *app = Application::instance();
        int width = 0;
        QString title;
        // Armed before the box opens, because a modal box may hold the call below until it is
        // closed; the timer then fires inside the box's own event loop, measures it and closes it.
        QTimer::singleShot(200, qApp, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            width = box->width();
            title = box->windowTitle();
            box->done(QMessageBox::No);
        });
        QObject owner;
        if (kind == 0)
            app->showMessage(QStringLiteral("Done!"));
        else if (kind == 1)
            app->showException(QStringLiteral("x"));
        else
            app->askWithoutWaiting(QStringLiteral("Stop?"), &owner);
        // A call that returns without waiting gets here before the timer has fired, so the event
        // loop must run until the title is filled in.
        QTRY_VERIFY(!title.isEmpty());
        QCOMPARE(title, app->title());
        const int titleWidth =
            QFontMetrics(QApplication::font("QWorkspaceTitleBar")).horizontalAdvance(title);
        // The 100 px are the allowance for the bar's buttons: a title of 120 px needs a box of at
        // least 220 px.
        QVERIFY2(
            width >= titleWidth + 100,
            qPrintable(QStringLiteral("%1 px for a title of %2 px").arg(width).arg(titleWidth)));
    }

    void windowLooksAsDesigned()
    {
        openWindow();
        QCOMPARE(form->windowTitle(), QStringLiteral("Set Scaffolding"));
        const Qt::WindowFlags flags = form->windowFlags();
        // The window type is compared as a whole because Qt::Tool shares bits with other types;
        // testing flags & Qt::Tool would succeed for a plain window too.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->size(), QSize(250, 72));
        // Minimum and maximum both equal the size, so the user cannot resize the window.
        QCOMPARE(form->minimumSize(), QSize(250, 72));
        QCOMPARE(form->maximumSize(), QSize(250, 72));
        QCOMPARE(form->Button2->geometry(), QRect(48, 24, 161, 33));
        QCOMPARE(form->Button2->text(), QStringLiteral("Set Scaffolding"));
        QVERIFY(form->Button2->isDefault());
        QCOMPARE(QApplication::focusWidget(), form->Button2);
        QVERIFY(!form->windowIcon().isNull());
        // The carried icon, decoded: one 32 × 32 picture.
        QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
        QVERIFY(fixture->boxes.isEmpty()); // no settings file: no box
    }

    void windowIsCentredOnThePrimaryScreen()
    {
        openWindow();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect frame = form->frameGeometry();
        // One pixel is allowed for integer rounding: on a screen 1921 px wide, a 250 px frame
        // placed at (1921 - 250) / 2 = 835 has its centre at 959, the screen at 960.
        QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
    }

    void formCreateHandsOneConnectionToAllComponents()
    {
        fixture->writeSettings(ClosedServer);
        openWindow();
        QCOMPARE(CoreValues::fromUtf8(WorkDir.string()), QDir::toNativeSeparators(fixture->path()));
        // One and the same terms for all three, from the settings file and
        // the catalog; the password is not among them until a login asks.
        const auto terms = form->Parts.ADOQuery2.connectionTerms();
        QVERIFY(terms);
        QCOMPARE(form->Parts.ADOCommand1.connectionTerms(), terms);
        QCOMPARE(form->Parts.ADOQuery1.connectionTerms(), terms);
        QCOMPARE(terms->provider, std::string("SQLOLEDB"));
        QCOMPARE(terms->userId, std::string("sa"));
        QCOMPARE(terms->initialCatalog, std::string("ZevuvezAdeVI"));
        QCOMPARE(terms->dataSource, std::string("127.0.0.1,1"));
        // The password is held as something to call, not as text: first check that it is set, then
        // call it as a login would.
        QVERIFY(terms->password);
        QCOMPARE(terms->password().text(), std::string("secret-password"));
        QVERIFY(fixture->boxes.isEmpty());
    }

    void workDirIsSetOnce()
    {
        openWindow();
        const std::filesystem::path first = WorkDir;
        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path());
        // Runs the handler a second time with another current folder; the folder recorded at the
        // first opening must survive.
        form->FormCreate(form.get());
        QCOMPARE(WorkDir, first);
    }

    void keysPressTheButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("boxes");
        QTest::newRow("Enter") << int(Qt::Key_Enter) << 1;
        QTest::newRow("Return") << int(Qt::Key_Return) << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << 1;
        QTest::newRow("Esc does nothing") << int(Qt::Key_Escape) << 0;
    }
    void keysPressTheButton()
    {
        QFETCH(int, key);
        QFETCH(int, boxes);
        fixture->writeSettings(ClosedServer);
        openWindow();
        // The key goes to the window, not to the button, so the window's own focus and
        // default-button handling decides what it does.
        QTest::keyClick(form->windowHandle(), Qt::Key(key));
        QTRY_COMPARE_WITH_TIMEOUT(fixture->boxes.size(), boxes, 20000);
        QVERIFY(form->isVisible());
    }

    void errorInTheActionIsShownAndTheWindowStaysUsable()
    {
        fixture->writeSettings(ClosedServer);
        openWindow();
        // The second round proves that a failed press leaves the window ready for another. The
        // boxes add up, so their number equals press: 1, then 2.
        for (int press = 1; press <= 2; ++press) {
            QTest::mouseClick(form->Button2, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(fixture->boxes.size(), press, 20000);
            const BoxRequest &box = fixture->boxes.last();
            QCOMPARE(box.kind, BoxRequest::Kind::Exception);
            QCOMPARE(box.title, Application::instance()->title());
            // Only the start and the end of the text are fixed here; the database error between
            // them is left open.
            QVERIFY2(box.text.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(box.text));
            QVERIFY2(box.text.endsWith(QStringLiteral("\nSettings file: %1/RerAzeViv.ini (read)")
                                           .arg(fixture->path())),
                     qPrintable(box.text));
            QVERIFY(!box.text.contains(QStringLiteral("secret-password")));
            QVERIFY(form->isVisible());
            QVERIFY(form->Button2->isEnabled());
            QCOMPARE(form->Button2->text(), QStringLiteral("Set Scaffolding"));
            QVERIFY(!form->isRunning());
        }
    }

    void exceptionFromAnyHandlerReachesTheExceptionBox()
    {
        openWindow();
        // The thrown text has no full stop, but the box must show one: "Something went wrong"
        // becomes "Something went wrong."
        Application::guard([] { throw std::runtime_error("Something went wrong"); });
        QCOMPARE(fixture->boxes.size(), 1);
        QCOMPARE(fixture->boxes[0].text, QStringLiteral("Something went wrong."));
        QVERIFY(form->isVisible());
    }

    // Started in a folder that was deleted: FormCreate's box says so, the
    // window opens, and a press says it again rather than look elsewhere.
    void deletedCurrentFolderIsShownAndNothingElseIsRead()
    {
        fixture->writeSettings(ClosedServer);
        // The folder must be gone before the window opens, since opening is when the current
        // folder is looked up.
        QVERIFY(QDir(fixture->path()).removeRecursively());
        openWindow();
        const QString expected =
            QStringLiteral("The current folder cannot be found (No such file or directory); it "
                           "may have been deleted. Start the tool again from the folder that holds "
                           "RerAzeViv.ini.");
        QCOMPARE(fixture->boxes.size(), 1);
        QCOMPARE(fixture->boxes[0].kind, BoxRequest::Kind::Exception);
        QCOMPARE(fixture->boxes[0].text, expected);
        QVERIFY(form->isVisible());
        QVERIFY(WorkDir.empty());

        // No waiting is needed after this click: the missing folder is reported before the click
        // returns, without any attempt to connect.
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QCOMPARE(fixture->boxes.size(), 2);
        QCOMPARE(fixture->boxes[1].text, expected);
        QVERIFY(form->isVisible());
    }

    // Closing the main window, as its close box does, ends the event loop
    // with 0: the program's own rule, since Qt does not count a tool window
    // as a last window.
    void closingTheWindowEndsTheEventLoopWithZero()
    {
        openWindow();
        // A zero timer fires only once exec() is running. Closing earlier would be lost, because a
        // request to exit has no effect before the loop has started.
        QTimer::singleShot(0, form.get(), [this] { form->close(); });
        // Only a loop that never ends reaches this.
        QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });
        // The exit code tells the two endings apart: 0 from the close, 99 from the time limit.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!form->isVisible());
        QVERIFY(fixture->boxes.isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Built before the test object and destroyed after it, since widgets need a living application
    // object.
    Application app(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
