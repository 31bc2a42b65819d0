// The registry of carried files in a program built without them, as a broken
// build would be: nothing is found, loading the pictures names the first one
// missing, and what is registered is found under its own name only.

#include "seeding/CarriedFiles.h"
#include "seeding/CarriedPictures.h"
#include "seeding/PictureHolder.h"

#include <QtTest>

#include <stdexcept>
#include <string>

class CarriedFilesTest : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void nothingIsCarriedWithoutTheAssets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("colour") << QString::fromUtf8(CarriedNames::scaffolding);
        QTest::newRow("grey") << QString::fromUtf8(CarriedNames::scaffoldingGray);
        QTest::newRow("bitmap") << QString::fromUtf8(CarriedNames::scaffoldingBmp);
        QTest::newRow("icon") << QString::fromUtf8(CarriedNames::icon);
    }
    void nothingIsCarriedWithoutTheAssets()
    {
        QFETCH(QString, name);
        QCOMPARE(carriedFile(name.toStdString()), nullptr);
    }

    // The window's start-up failure shows this message: it must name the
    // picture, and no holder may be half filled.
    void loadingThePicturesNamesTheFirstMissingOne()
    {
        PictureHolder colour, grey, bitmap;
        try {
            loadCarriedPictures(colour, grey, bitmap);
            QFAIL("the pictures loaded from a program that carries none");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("The picture \"Scaffolding.jpg\" is missing from the program"));
        }
        QVERIFY(colour.isEmpty() && grey.isEmpty() && bitmap.isEmpty());
    }

    void registeredFileIsFoundUnderItsNameOnly_data()
    {
        QTest::addColumn<QString>("lookedUp");
        QTest::addColumn<bool>("found");
        QTest::newRow("its name") << "Registered.bin" << true;
        QTest::newRow("other case") << "registered.bin" << false;
        QTest::newRow("shorter") << "Registered.bi" << false;
        QTest::newRow("longer") << "Registered.bin2" << false;
        QTest::newRow("with a folder") << "assets/Registered.bin" << false;
        QTest::newRow("empty") << "" << false;
    }
    void registeredFileIsFoundUnderItsNameOnly()
    {
        QFETCH(QString, lookedUp);
        QFETCH(bool, found);
        const Bytes bytes{0x00, 0xFF, 'x'};
        // Every row registers again: only the first registration counts.
        registerCarriedFile("Registered.bin", bytes);
        const Bytes *file = carriedFile(lookedUp.toStdString());
        QCOMPARE(file != nullptr, found);
        if (file)
            QVERIFY(*file == bytes);
    }

    void aNameIsNeverTakenTwice()
    {
        // A fresh name for every run of this function in the process.
        static int runs = 0;
        const std::string name = "Once" + std::to_string(++runs) + ".bin";
        QVERIFY(registerCarriedFile(name, Bytes{1, 2, 3}));
        const Bytes *first = carriedFile(name);
        QVERIFY(first);
        QVERIFY(!registerCarriedFile(name, Bytes{4}));
        // The pointer handed out still holds the first bytes.
        QCOMPARE(carriedFile(name), first);
        QVERIFY(*first == (Bytes{1, 2, 3}));
    }
};

QTEST_GUILESS_MAIN(CarriedFilesTest)
#include "tst_carriedfiles.moc"
