/*
 * Clicks the main window's Button2 while a local endpoint refuses the login, and checks that the
 * one message box gives the server's reason without the password. The settings naming the
 * endpoint's port are written before the window is opened.
 */
#include "FreeTdsSetup.h"
#include "TdsEndpoint.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowProgram.h"
#include "qt/Application.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

// The real window's button against a TDS endpoint that refuses the login.
class TestTdsWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;

  private Q_SLOTS:
    void initTestCase()
    {
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void refusedLoginShowsTheServersText()
    {
        // In an ODBC connection string an unquoted semicolon ends the value, so this password also
        // exercises the quoting.
        const QString password = QStringLiteral("Wr0ng;Pa\"ss-7");
        TdsEndpoint endpoint(TdsEndpoint::Logins::Refuse);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        WindowFixture fixture;
        fixture.writeSettings(tdsSettingsFile("seeder", password.toUtf8(),
                                              QStringLiteral("127.0.0.1,%1").arg(endpoint.port())));
        const std::unique_ptr<TForm1> form = openMainWindow();

        QTest::mouseClick(form->Button2, Qt::LeftButton);
        // Keeps the event loop running until one box is recorded, for at most 30 seconds, since
        // the login need not finish within the click.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.boxes.size(), 1, 30000);
        const BoxRequest box = fixture.boxes[0];
        qInfo("box: %s", qPrintable(box.text));
        QCOMPARE(box.kind, BoxRequest::Kind::Exception);
        // The server's own reason first, not the driver's generic record.
        QVERIFY2(serverTextComesFirst(box.text, QStringLiteral("ADOQuery2"),
                                      QStringLiteral("Login failed for user 'seeder'")),
                 qPrintable(box.text));
        QVERIFY2(!box.text.contains(password), qPrintable(box.text));
        QVERIFY(form->isVisible());
        QCOMPARE(endpoint.logins().size(), 1);
    }
};

int main(int argc, char **argv)
{
    // Widgets need a living application object, and QTEST_MAIN would create a plain QApplication
    // instead of this one.
    Application app(argc, argv);
    TestTdsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tdswindow.moc"
