#include "ui/dialogs/aboutdialog.h"

#include "platform/weblinks.h"
#include "ui/kit/scopeddialog.h"
#include "ui/kit/skinmessagebox.h"
#include "ui/mainwindow/chromeicons.h"
#include "ui/mainwindow/skins.h"

#include <QLabel>
#include <QPushButton>

namespace velmora {

TfmAbout* fmAbout = nullptr;

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

TfmAbout::TfmAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About Velmora"));
    setWindowFlags(SkinMessageBox::BoxWindowFlags());
    setModal(true);

    pivMain = MakeLabel(this, "pivMain", {}, QRect(16, 16, 48, 48));
    pivMain->setPixmap(ChromeIcon(QStringLiteral("pngMain")).pixmap(48, 48));

    sslProgramNameAndVersion = MakeLabel(this, "sslProgramNameAndVersion",
                                         QStringLiteral("Velmora v1.6.7.174"), QRect(80, 18, 297, 20));
    QFont bold = sslProgramNameAndVersion->font();
    bold.setBold(true);
    sslProgramNameAndVersion->setFont(bold);

    const QString site = QString::fromLatin1(CompanyHomePageUrl);
    skllWebSiteAddress = MakeLabel(this, "skllWebSiteAddress", {}, QRect(80, 42, 297, 20));
    // Rich text only for the link itself; the address is ours, not outside input.
    skllWebSiteAddress->setTextFormat(Qt::RichText);
    skllWebSiteAddress->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">%1</a>").arg(site));
    skllWebSiteAddress->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    skllWebSiteAddress->setOpenExternalLinks(true);
    skllWebSiteAddress->setCursor(Qt::PointingHandCursor);
    skllWebSiteAddress->setToolTip(site);

    sslSpecialThanks =
        MakeLabel(this, "sslSpecialThanks",
                  QStringLiteral("Special thanks to the people who have contributed to Velmora: "),
                  QRect(16, 80, 361, 16));
    sslNames =
        MakeLabel(this, "sslNames", QStringLiteral("Ilse Marrow, Tobiah Wren, Odile Farrant, Kasimir Lunde"),
                  QRect(16, 100, 361, 16));
    sslNames->setFixedWidth(361);

    skbtOk = new QPushButton(QStringLiteral("OK"), this);
    skbtOk->setObjectName(QStringLiteral("skbtOk"));
    skbtOk->setDefault(true);
    connect(skbtOk, &QPushButton::clicked, this, &QDialog::accept);

    OnChangeSkinData(this, [this] { dsfMainChangeSkinData(); });
}

void TfmAbout::dsfMainChangeSkinData() {
    const int width = 2 * sslNames->x() + sslNames->width();
    // The button stays centred at the bottom, under the lowest text.
    skbtOk->setGeometry((width - 113) / 2, sslNames->geometry().bottom() + 17, 113, 25);
    setFixedSize(width, skbtOk->y() + skbtOk->height() + pivMain->y());
}

void ShowAbout(QWidget* owner) {
    ScopedDialog<TfmAbout> dialog(owner);
    fmAbout = dialog.get();
    dialog->exec();
    fmAbout = nullptr;
}

} // namespace velmora
