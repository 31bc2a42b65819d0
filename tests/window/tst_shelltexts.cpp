/*
 * Checks the wording of what the program tells its user around the job itself: titles, error
 * boxes, a missing display, estimates and the state of the settings file. The tests are driven by
 * tables: a slot ending in _data lists the rows, and QtTest runs the slot of the same name once
 * per row. Most functions under test work on UTF-8 strings, so CoreValues converts on the way in
 * and out; missingDisplayText is compared directly. Only the settings file test touches the disk,
 * in a temporary folder. There is no application object, so nothing called here may depend on one.
 */
#include "CoreValues.h"
#include "seeding/SettingsValues.h"
#include "app/ApplicationTitle.h"
#include "app/BoxTexts.h"
#include "app/CheckReport.h"
#include "qt/DisplayCheck.h"
#include "app/SettingsFacts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

class TestShellTexts : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // The rows fix one rule: take the name after the last slash, cut it at its first dot, keep the
    // first character as it stands and put the rest in lower case. SEED.V2.EXE is cut to SEED and
    // becomes Seed, while seed.exe stays seed, as the first letter is not raised. Dots in a
    // folder's name do not count, and a name that begins with a dot leaves an empty title.
    void title_data()
    {
        QTest::addColumn<QString>("programFile");
        QTest::addColumn<QString>("title");
        QTest::newRow("upper case, two dots") << "C:/Tools/SEED.V2.EXE"
                                              << "Seed";
        QTest::newRow("lower case") << "seed.exe"
                                    << "seed";
        QTest::newRow("no extension") << "/usr/bin/set-scaffolding"
                                      << "set-scaffolding";
        QTest::newRow("dotted directory") << "/opt/tools.v2/SetScaffolding"
                                          << "Setscaffolding";
        QTest::newRow("leading dot") << "/tmp/.hidden"
                                     << "";
        QTest::newRow("one letter") << "X.EXE"
                                    << "X";
    }
    void title()
    {
        QFETCH(QString, programFile);
        QFETCH(QString, title);
        QCOMPARE(CoreValues::fromUtf8(applicationTitleFromProgramFile(CoreValues::toUtf8(programFile))), title);
    }

    // The rows agree with a comparison of character codes: a full stop is added when the last
    // character comes after '.' (0x2E). Space, '!' and ')' come before it and stay bare; digits,
    // ':', '?' and letters, Persian ones too, come after it and get one. An empty message stays
    // empty.
    void exceptionText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exclamation") << "Update failed!"
                                     << "Update failed!";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("parenthesis") << "Failed (code 5)"
                                     << "Failed (code 5)";
        QTest::newRow("blank") << "Failed "
                               << "Failed ";
        QTest::newRow("letter") << "Field 'x' not found"
                                << "Field 'x' not found.";
        QTest::newRow("digit") << "Error 42"
                               << "Error 42.";
        QTest::newRow("question mark") << "Why?"
                                       << "Why?.";
        QTest::newRow("colon") << "Reason:"
                               << "Reason:.";
        QTest::newRow("persian letter") << QStringLiteral("داربست") << QStringLiteral("داربست.");
        QTest::newRow("empty") << ""
                               << "";
    }
    void exceptionText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(CoreValues::fromUtf8(exceptionBoxText(CoreValues::toUtf8(message))), shown);
    }

    // The address shows as exactly eight upper-case hexadecimal digits, and the text ends with a
    // line break, unlike that of the exception box.
    void startupErrorText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("module");
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("full stop added")
            << "std::runtime_error"
            << "set-scaffolding" << quintptr(0x1234abcd) << "Picture missing"
            << "Exception std::runtime_error in module set-scaffolding at 1234ABCD.\n"
               "Picture missing.\n";
        QTest::newRow("full stop kept, address padded")
            << "E"
            << "m" << quintptr(0) << "Ends."
            << "Exception E in module m at 00000000.\nEnds.\n";
        // Only the low 32 bits are shown: 0xfedcba9876543210 gives 76543210. The full stop follows
        // another rule than in exceptionBoxText: "!" gets one here, and only a message that
        // already ends in a full stop is left alone.
        QTest::newRow("address cut to eight digits")
            << "E"
            << "m" << quintptr(0xfedcba9876543210ULL) << "!"
            << "Exception E in module m at 76543210.\n!.\n";
    }
    void startupErrorText()
    {
        QFETCH(QString, kind);
        QFETCH(QString, module);
        QFETCH(quintptr, address);
        QFETCH(QString, message);
        QFETCH(QString, text);
        // The leading :: is needed, as the slot of the same name hides the free function inside
        // this class.
        QCOMPARE(CoreValues::fromUtf8(::startupErrorText(CoreValues::toUtf8(kind), CoreValues::toUtf8(module),
                                                         address, CoreValues::toUtf8(message))),
                 text);
    }

    // An empty platform leaves the choice to Qt, and then either variable is enough. A named
    // platform needs its own: xcb is refused without DISPLAY even when WAYLAND_DISPLAY is set, and
    // wayland the other way round. Options after a colon are ignored, and wayland-egl counts as
    // wayland.
    void missingDisplay_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QString>("unset"); // empty: the window may open
        const QByteArray none;
        QTest::newRow("Qt's choice, nothing set")
            << none << none << none << "neither DISPLAY nor WAYLAND_DISPLAY is set";
        QTest::newRow("Qt's choice, X11") << none << QByteArray(":0") << none << "";
        QTest::newRow("Qt's choice, Wayland") << none << none << QByteArray("wayland-0") << "";
        QTest::newRow("xcb without DISPLAY")
            << QByteArray("xcb") << none << QByteArray("wayland-0") << "DISPLAY is not set";
        QTest::newRow("xcb with options")
            << QByteArray("xcb:nograb") << QByteArray(":1") << none << "";
        QTest::newRow("wayland without WAYLAND_DISPLAY")
            << QByteArray("wayland") << QByteArray(":0") << none << "WAYLAND_DISPLAY is not set";
        QTest::newRow("wayland-egl")
            << QByteArray("wayland-egl") << none << QByteArray("wayland-0") << "";
        QTest::newRow("list, second usable")
            << QByteArray("wayland;xcb") << QByteArray(":0") << none << "";
        // One usable entry is enough for a list. When none is usable, the text names a single
        // variable, here that of the last entry.
        QTest::newRow("list, none usable")
            << QByteArray("wayland;xcb") << none << none << "DISPLAY is not set";
        QTest::newRow("offscreen needs no display")
            << QByteArray("offscreen") << none << none << "";
        QTest::newRow("vnc needs no display")
            << QByteArray("vnc:size=800x600") << none << none << "";
        // Blank entries are dropped, and a list with nothing left is treated like an empty
        // platform.
        QTest::newRow("only separators: Qt's choice")
            << QByteArray(" ; ") << none << none << "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    void missingDisplay()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QString, unset);
        const QString expected =
            unset.isEmpty()
                ? QString()
                : QStringLiteral("There is no display for the window (%1). Run the job without a "
                                 "window with --run, or look first with --check")
                      .arg(unset);
        QCOMPARE(missingDisplayText(platform, display, wayland), expected);
    }

    // At 1.5 s per 1,000 users, 666 users take 0.999 s and 667 take 1.0005 s. The second shows as
    // 2 s, so seconds are rounded up, not to the nearest.
    void expectedDuration_data()
    {
        QTest::addColumn<qsizetype>("users");
        QTest::addColumn<QString>("duration");
        QTest::newRow("no user") << qsizetype(0) << "under a second";
        QTest::newRow("666 users") << qsizetype(666) << "under a second";
        QTest::newRow("667 users: just over a second") << qsizetype(667) << "about 2 s";
        QTest::newRow("1,000 users") << qsizetype(1000) << "about 2 s";
        QTest::newRow("10,000 users") << qsizetype(10000) << "about 15 s";
        // The unit is chosen before rounding: 79,999 users take 119.9985 s, still below two
        // minutes, and show as 120 s. At 80,000 the time is exactly 120 s and shows as 2 min.
        QTest::newRow("79,999 users") << qsizetype(79999) << "about 120 s";
        QTest::newRow("80,000 users: minutes") << qsizetype(80000) << "about 2 min";
        QTest::newRow("1,000,000 users") << qsizetype(1000000) << "about 25 min";
    }
    void expectedDuration()
    {
        QFETCH(qsizetype, users);
        QFETCH(QString, duration);
        QCOMPARE(CoreValues::fromUtf8(expectedDurationText(std::size_t(users))),
                 QStringLiteral("Expected duration: %1 (an estimate from our benchmark, 1.5 s per "
                                "1,000 users; a slower or busier server takes longer).")
                     .arg(duration));
    }

    // Only a count of one takes the singular; zero is plural. Large counts are written without a
    // thousands separator.
    void missingObjectText_data()
    {
        QTest::addColumn<qsizetype>("users");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qsizetype(0)
                              << "Scaffolding is missing: 0 users would receive it in ObjectTbl "
                                 "and BackObjectTbl.";
        QTest::newRow("one") << qsizetype(1)
                             << "Scaffolding is missing: 1 user would receive it in ObjectTbl and "
                                "BackObjectTbl.";
        QTest::newRow("many") << qsizetype(12345)
                              << "Scaffolding is missing: 12345 users would receive it in "
                                 "ObjectTbl and BackObjectTbl.";
    }
    void missingObjectText()
    {
        QFETCH(qsizetype, users);
        QFETCH(QString, text);
        QCOMPARE(CoreValues::fromUtf8(::missingObjectText(std::size_t(users))), text);
    }

    // What a connection error and --check say of the settings file, for each
    // way the file can be there or not.
    void settingsFileFacts_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("found");
        QTest::newRow("missing") << "missing"
                                 << "not found";
        QTest::newRow("a folder of that name") << "folder"
                                               << "found, but it is not a file";
        QTest::newRow("empty") << "empty"
                               << "found, but empty";
        QTest::newRow("with values") << "values"
                                     << "read";
        QTest::newRow("a link to a file") << "link"
                                          << "read";
        QTest::newRow("a dangling link") << "dangling"
                                         << "not found";
    }
    void settingsFileFacts()
    {
        QFETCH(QString, shape);
        QFETCH(QString, found);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("RerAzeViv.ini"));
        // The server name holds a single backslash, which must come back unchanged: the reader may
        // not take it for an escape, as QSettings does in INI files.
        const QByteArray values = "[Password]\nPassword=Pw-Secret\n[UserName]\nUserName=seeder\n"
                                  "[ServerName]\nServerName=sql01\\OFFICE\n";
        // True only when every byte was accepted. The file closes as the lambda returns, so its
        // content is on disk before it is inspected.
        const auto write = [](const QString &name, const QByteArray &bytes) {
            QFile file(name);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        // The shape "missing" has no branch: nothing is created for it. For both links the target
        // has another name, so the path under test is itself the link.
        if (shape == u"folder")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("RerAzeViv.ini")));
        else if (shape == u"empty")
            QVERIFY(write(path, {}));
        else if (shape == u"values")
            QVERIFY(write(path, values));
        else if (shape == u"link")
            QVERIFY(write(dir.filePath(QStringLiteral("real.ini")), values) &&
                    QFile::link(dir.filePath(QStringLiteral("real.ini")), path));
        else if (shape == u"dangling")
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.ini")), path));

        // The way the program forms the name at the root: two separators in a row.
        const SettingsFileFacts facts =
            SettingsFileFacts::inspect(CoreValues::toUtf8(dir.path() + QStringLiteral("//RerAzeViv.ini")));
        // Built from the path with one separator, though inspect is given two, so the text must
        // show the name tidied.
        const QString fileLine = QStringLiteral("Settings file: %1 (%2)").arg(path, found);
        QCOMPARE(CoreValues::fromUtf8(facts.text()), fileLine);
        QCOMPARE(CoreValues::fromUtf8(withSettingsFacts("ADOQuery2: refused", facts)),
                 QStringLiteral("ADOQuery2: refused\n") + fileLine);

        // A link is read through to its target. The other four shapes yield no values, and reading
        // them must still return normally, with both settings reported as not given.
        const bool hasValues = shape == u"values" || shape == u"link";
        // The whole list is compared, so an extra line fails the test as well. That keeps the
        // password, which is in the file, from gaining a line in the report.
        const QStringList expected{
            fileLine,
            QStringLiteral("Server or data source (ServerName): ") +
                (hasValues ? QStringLiteral("sql01\\OFFICE") : QStringLiteral("(not given)")),
            QStringLiteral("Login name (UserName): ") +
                (hasValues ? QStringLiteral("seeder") : QStringLiteral("(not given)"))};
        QStringList lines;
        for (const std::string &line : checkSettingsLines(
                 facts, SettingsValues::read(CoreValues::toUtf8(dir.path() + QStringLiteral("//RerAzeViv.ini")))))
            lines << CoreValues::fromUtf8(line);
        QCOMPARE(lines, expected);
    }
};

QTEST_APPLESS_MAIN(TestShellTexts)
#include "tst_shelltexts.moc"
