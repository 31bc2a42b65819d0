#include "TestDatabase.h"
#include "TestServer.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowProgram.h"
#include "qt/Application.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Enough users for a run of a few seconds here, so that the window is
// served many times before it ends.
constexpr int Users = 3000;

const QString StopQuestion = QStringLiteral("Stop and undo? Nothing will be written.");

} // namespace

// The real window during a long run against the real test database: it stays
// live, shows how far it is, refuses a second run and can be stopped with
// nothing written.
class TestWindowProgress : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<TForm1> form;
    QStringList captions; // every caption the button showed while the run was going

    // Presses the button inside the program's event loop, as a person would,
    // and calls duringRun() from a timer whenever the running window serves
    // its events. Returns the loop's exit code: the program's, since closing
    // the window ends the loop.
    int pressAndRun(const std::function<void()> &duringRun)
    {
        fixture->writeSettings(TestServer::settingsFile());
        form = openMainWindow();
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [this, duringRun] {
            if (!form->isRunning())
                return;
            const QString caption = form->Button2->text();
            // Before the first users are done (connecting, reading Users) the
            // button keeps its caption.
            if (caption == QStringLiteral("Set Scaffolding"))
                return;
            if (captions.isEmpty() || captions.last() != caption)
                captions.append(caption);
            duringRun();
        });
        watch.start();
        QTimer::singleShot(0, form.get(),
                           [this] { QTest::mouseClick(form->Button2, Qt::LeftButton); });
        // Only a loop that never ends reaches this.
        QTimer hung;
        hung.setSingleShot(true);
        connect(&hung, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        hung.start(120000);
        return QCoreApplication::exec();
    }

    int rows(const QString &table) { return db->count(table); }

  private Q_SLOTS:
    void init()
    {
        FRESH_TEST_DATABASE_IN(db);
        QVERIFY2(db->exec(QStringLiteral("insert into Users(user01) select g from "
                                         "generate_series(1, %1) g")
                              .arg(Users)),
                 qPrintable(db->lastError()));
        fixture = std::make_unique<WindowFixture>();
        captions.clear();
    }
    void cleanup()
    {
        form.reset();
        fixture.reset();
        Application::setQuestionAnswer(false);
        db.reset();
    }

    // The caption counts the users up while the run goes; pressing again,
    // by mouse, by key or by a direct call, starts nothing: one message,
    // each user's two rows once.
    void progressAdvancesAndASecondPressStartsNothing()
    {
        int secondPresses = 0;
        const int exitCode = pressAndRun([this, &secondPresses] {
            QVERIFY(!form->Button2->isEnabled());
            // A click may serve the window's events, and with them the end
            // of the run: a press after that is a new press, not a second one.
            QTest::mouseClick(form->Button2, Qt::LeftButton);
            if (form->isRunning())
                QTest::keyClick(form->windowHandle(), Qt::Key_Return);
            if (form->isRunning())
                form->Button2Click(form->Button2);
            ++secondPresses;
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(secondPresses > 0);

        static const QRegularExpression progress(QStringLiteral("^Seeding users: (\\d+)/(\\d+)$"));
        QVERIFY2(captions.size() >= 2, qPrintable(captions.join(u'|')));
        qsizetype previous = 0;
        for (const QString &caption : std::as_const(captions)) {
            const QRegularExpressionMatch match = progress.match(caption);
            QVERIFY2(match.hasMatch(), qPrintable(caption));
            QCOMPARE(match.captured(2).toInt(), Users);
            const int done = match.captured(1).toInt();
            QVERIFY2(done > previous && done <= Users, qPrintable(captions.join(u'|')));
            previous = done;
        }

        QCOMPARE(fixture->boxes.size(), 1);
        QCOMPARE(fixture->boxes[0].kind, BoxRequest::Kind::Message);
        QCOMPARE(fixture->boxes[0].text, QStringLiteral("Completed!"));
        QCOMPARE(rows(QStringLiteral("ObjectTbl")), Users);
        QCOMPARE(rows(QStringLiteral("BackObjectTbl")), Users);
        QVERIFY(!form->isVisible());
        // The window is back as it was before the press.
        QCOMPARE(form->Button2->text(), QStringLiteral("Set Scaffolding"));
        QVERIFY(form->Button2->isEnabled());
    }

    // Closing during the run asks the question while the run goes on.
    void closeDuringTheRun_data()
    {
        QTest::addColumn<int>("answer"); // 1 yes, 0 no, -1 left open
        QTest::newRow("yes: rolled back, the program ends") << 1;
        QTest::newRow("no: the run completes") << 0;
        QTest::newRow("left open: the run completes, the question goes") << -1;
    }
    void closeDuringTheRun()
    {
        QFETCH(int, answer);
        Application::setQuestionAnswer(answer < 0 ? std::nullopt
                                                  : std::optional<bool>(answer == 1));
        int closes = 0;
        int doneWhenClosed = -1;
        const int exitCode = pressAndRun([this, &closes, &doneWhenClosed] {
            // Closed once, through the close box's path, early in the run.
            if (closes > 0)
                return;
            ++closes;
            doneWhenClosed = form->Button2->text().section(u' ', 2).section(u'/', 0, 0).toInt();
            form->close();
        });
        QCOMPARE(exitCode, 0);
        QCOMPARE(closes, 1);
        QVERIFY2(doneWhenClosed < Users, qPrintable(captions.join(u'|')));
        QVERIFY(!form->isVisible());

        QVERIFY(!fixture->boxes.isEmpty());
        QCOMPARE(fixture->boxes[0].kind, BoxRequest::Kind::Question);
        QCOMPARE(fixture->boxes[0].title, Application::instance()->title());
        QCOMPARE(fixture->boxes[0].text, StopQuestion);
        const int lastDone = captions.last().section(u' ', 2).section(u'/', 0, 0).toInt();
        if (answer == 1) {
            // No message, no error: the rollback is the whole answer.
            QCOMPARE(fixture->boxes.size(), 1);
            QCOMPARE(rows(QStringLiteral("ObjectTbl")), 0);
            QCOMPARE(rows(QStringLiteral("BackObjectTbl")), 0);
            // The run stopped where it was rather than running to its end.
            QVERIFY2(lastDone < Users, qPrintable(captions.join(u'|')));
            // Rolled back on the server: no transaction left open, no lock held.
            QCOMPARE(db->heldByTheTool(), QString());
        } else {
            QCOMPARE(fixture->boxes.size(), 2);
            QCOMPARE(fixture->boxes[1].kind, BoxRequest::Kind::Message);
            QCOMPARE(fixture->boxes[1].text, QStringLiteral("Completed!"));
            QCOMPARE(rows(QStringLiteral("ObjectTbl")), Users);
            QCOMPARE(rows(QStringLiteral("BackObjectTbl")), Users);
            // The run went on while the question was open, and counted on.
            QVERIFY2(lastDone > doneWhenClosed, qPrintable(captions.join(u'|')));
        }
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestWindowProgress test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowprogress.moc"
