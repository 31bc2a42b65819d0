#include "Unit1.h"

#include "Application.h"
#include "SetScaffolding.h"
#include "Settings.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

QString WorkDir;
TForm1 *Form1 = nullptr;

namespace {

const QString SettingsFileName = QStringLiteral("RerAzeViv.ini");
const QString Catalog = QStringLiteral("ZevuvezAdeVI");
const QString WindowCaption = QStringLiteral("Set Scaffolding");

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    Scaffolding.loadFromResource(QStringLiteral(":/pictures/Scaffolding.jpg"),
                                 PictureHolder::Kind::Jpeg);
    ScaffoldingGray.loadFromResource(QStringLiteral(":/pictures/ScaffoldingGray.jpg"),
                                     PictureHolder::Kind::Jpeg);
    ScaffoldingBmp.loadFromResource(QStringLiteral(":/pictures/ScaffoldingBmp.bmp"),
                                    PictureHolder::Kind::Bitmap);

    setWindowTitle(WindowCaption);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/ScaffoldingIcon.png")));
    // Requested as the window font of the original design; Qt falls back to
    // the system's sans serif where it is not installed.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(250, 72);

    Button2 = new QPushButton(WindowCaption, this);
    Button2->setGeometry(48, 24, 161, 33);
    Button2->setDefault(true);
    Button2->setAutoDefault(true);
    Button2->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(Button2);
    connect(Button2, &QPushButton::clicked, this,
            [this] { Application::guard([this] { Button2Click(Button2); }); });
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(QObject * /*Sender*/)
{
    if (WorkDir.isEmpty())
        WorkDir = QDir::toNativeSeparators(QDir::currentPath());
    const QString settingsFile = WorkDir + QDir::separator() + SettingsFileName;
    ADOCommand1.setConnectionString(BuildConnectionString(settingsFile, Catalog));
    ADOQuery1.setConnectionString(ADOCommand1.connectionString());
    ADOQuery2.setConnectionString(ADOCommand1.connectionString());
}

void TForm1::Button2Click(QObject * /*Sender*/)
{
    const SeedingResult result = SetScaffolding(
        {ADOCommand1, ADOQuery1, ADOQuery2, Scaffolding, ScaffoldingGray, ScaffoldingBmp});
    if (Application *app = Application::instance())
        app->showMessage(SeedingResultMessage(result));
    close();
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
