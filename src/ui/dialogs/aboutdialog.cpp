/*
 * Builds and shows the modal About box: a picture, a bold name-and-version line, a clickable link
 * to the home page, and a thanks line. Each control is registered with a DesignLayout at its
 * designed rectangle. The skin-change handler then writes the link in the skin's link colour,
 * scales the layout and fixes the window size from the scaled geometry. ShowAbout exposes the box
 * through fmAbout only while its modal loop runs.
 */
#include "ui/dialogs/aboutdialog.h"

#include "platform/weblinks.h"
#include "ui/kit/chromeicons.h"
#include "ui/kit/scopeddialog.h"
#include "ui/kit/skinmessagebox.h"
#include "ui/kit/skins.h"

#include <QLabel>
#include <QPushButton>

namespace velmora {

// Set by ShowAbout just before exec and reset to null when exec returns.
TfmAbout* fmAbout = nullptr;

namespace {

// Creates a label owned by parent and records it with its designed rectangle; its real place is
// set later by the layout's Apply, not here.
QLabel* MakeLabel(QWidget* parent, DesignLayout& layout, const char* name, const QString& caption,
                  const QRect& design) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    layout.Add(label, design);
    return label;
}

} // namespace

TfmAbout::TfmAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About Velmora"));
    setWindowFlags(SkinMessageBox::BoxWindowFlags());
    setModal(true);

    // An empty caption: the label only carries the 48 × 48 pixmap set next.
    pivMain = MakeLabel(this, m_layout, "pivMain", {}, QRect(16, 16, 48, 48));
    pivMain->setPixmap(ChromeIcon(QStringLiteral("pngMain")).pixmap(48, 48));

    sslProgramNameAndVersion = MakeLabel(this, m_layout, "sslProgramNameAndVersion",
                                         QStringLiteral("Velmora v1.6.7.174"), QRect(80, 18, 297, 20));
    QFont bold = sslProgramNameAndVersion->font();
    bold.setBold(true);
    sslProgramNameAndVersion->setFont(bold);

    const QString site = QString::fromLatin1(CompanyHomePageUrl);
    // Left empty here; its rich text is written by dsfMainChangeSkinData so that the link colour
    // follows the current skin.
    skllWebSiteAddress = MakeLabel(this, m_layout, "skllWebSiteAddress", {}, QRect(80, 42, 297, 20));
    // Rich text only for the link itself; the address is ours, not outside input. Its colour is the
    // skin's, put in with each change of skin.
    skllWebSiteAddress->setTextFormat(Qt::RichText);
    skllWebSiteAddress->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    skllWebSiteAddress->setOpenExternalLinks(true);
    skllWebSiteAddress->setCursor(Qt::PointingHandCursor);
    skllWebSiteAddress->setToolTip(site);

    sslSpecialThanks =
        MakeLabel(this, m_layout, "sslSpecialThanks",
                  QStringLiteral("Special thanks to the people who have contributed to Velmora: "),
                  QRect(16, 80, 361, 16));
    sslNames = MakeLabel(this, m_layout, "sslNames",
                         QStringLiteral("Ilse Marrow, Tobiah Wren, Odile Farrant, Kasimir Lunde"),
                         QRect(16, 100, 361, 16));

    skbtOk = new QPushButton(QStringLiteral("OK"), this);
    skbtOk->setObjectName(QStringLiteral("skbtOk"));
    skbtOk->setDefault(true);
    connect(skbtOk, &QPushButton::clicked, this, &QDialog::accept);
    // Centred under the names: (393 - 113) / 2.
    m_layout.Add(skbtOk, QRect(140, 132, 113, 25));

    // The link text and the final size exist only after this handler has run.
    OnChangeSkinData(this, [this] { dsfMainChangeSkinData(); });
}

void TfmAbout::dsfMainChangeSkinData() {
    // The address fills both %1 slots, as the href and as the visible text; %2 is the skin's link
    // colour in QColor's #rrggbb form.
    skllWebSiteAddress->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%1</a>")
            .arg(QString::fromLatin1(CompanyHomePageUrl), CurrentSkin().Link.name()));
    // Apply must come first, since the size below is read from the scaled geometry.
    m_layout.Apply();
    // The right and bottom margins mirror the left and top ones: at scale 1 this gives 2 × 16 +
    // 361 = 393 wide and 132 + 25 + 16 = 173 high.
    setFixedSize(2 * sslNames->x() + sslNames->width(), skbtOk->y() + skbtOk->height() + pivMain->y());
}

void ShowAbout(QWidget* owner) {
    ScopedDialog<TfmAbout> dialog(owner);
    fmAbout = dialog.get();
    // The global is cleared after exec returns, so it points at the box only while its modal loop
    // runs.
    dialog->exec();
    fmAbout = nullptr;
}

} // namespace velmora
