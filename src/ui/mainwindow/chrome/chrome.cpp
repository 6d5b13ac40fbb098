#include "ui/mainwindow/chrome/chrome.h"

#include "ui/kit/chromeicons.h"
#include "ui/kit/skins.h"
#include "ui/mainwindow/chrome/windowlayout.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <algorithm>

namespace velmora {

namespace {

constexpr int LeftPaneFloor = 397;
constexpr int SpacerWidth = 10;

const ToolButtonSpec kToolButtons[] = {
    {"spSkinToolBar1", "smsbtAddEditAbook", ToolButtonKind::Split, "pngLibrary", "actAddEditAbook",
     "spmLibraryMenu"},
    {"spSkinToolBar1", "smsbtMiscMenu", ToolButtonKind::Menu, "pngMisc",
     "Click to open the miscellaneous menu", "spmMiscMenu"},
    {"spSkinToolBar1", "", ToolButtonKind::Spacer, "", "", ""},
    {"spSkinToolBar1", "ssbtPlaySelectedAbook", ToolButtonKind::Plain, "pngPlay", "actPlaySelectedAbook", ""},
    {"spSkinToolBar1", "ssbtCreateNew", ToolButtonKind::Plain, "pngNew", "actCreateNew", ""},
    {"spSkinToolBar1", "ssbtDeleteSelectedAbook", ToolButtonKind::Plain, "pngDelete",
     "actDeleteSelectedAbook", ""},
    {"stbMain", "smsbtAddFile", ToolButtonKind::Split, "pngAdd", "actAddFile", "spmAddFileOrDir"},
    {"stbMain", "smsbtDeleteSelected", ToolButtonKind::Split, "pngDelete", "actRemoveSelected",
     "spmRemovingMenu"},
    {"stbMain", "smsbtSelectAll", ToolButtonKind::Split, "pngSelection", "actSelectAll", "spmSelectionMenu"},
    {"stbMain", "smsbtSortingMenu", ToolButtonKind::Menu, "pngSort", "Click to open the sorting menu",
     "spmSortingMenu"},
};

const char* const kLibraryMenu[] = {"actAddEditAbook", "-", "actExportAbook", "actImportAbook"};
const char* const kMiscMenu[] = {"actShowTimePlayedStats", "actGenerateReport"};
const char* const kAddFileOrDir[] = {"actAddFile", "actAddDirectory"};
const char* const kRemovingMenu[] = {"actRemoveSelected",
                                     "actRemoveUnselected",
                                     "actClearFileList",
                                     "-",
                                     "actRemoveMissingFiles",
                                     "actRemoveDuplicateEntries",
                                     "-",
                                     "actPhysicallyDeleteFiles"};
const char* const kSelectionMenu[] = {"actSelectAll", "actSelectNone", "actInvertSelection"};
const char* const kSortingMenu[] = {"actSortByFilenameOnly", "actSortByPathAndFilename", "-",
                                    "actReverseList", "actRandomizeList"};

const ToolMenuSpec kToolMenus[] = {
    {"spmLibraryMenu", kLibraryMenu},     {"spmMiscMenu", kMiscMenu},
    {"spmAddFileOrDir", kAddFileOrDir},   {"spmRemovingMenu", kRemovingMenu},
    {"spmSelectionMenu", kSelectionMenu}, {"spmSortingMenu", kSortingMenu},
};

// The images of the actions that toolbar buttons show. The menus keep to captions: an image beside some
// items and not others looked like a mistake, and a selection image beside a caption reads as a check mark.
struct ActionImage {
    const char* action;
    const char* image;
};
const ActionImage kActionImages[] = {
    {"actAddEditAbook", "pngLibrary"}, {"actPlaySelectedAbook", "pngPlay"},
    {"actCreateNew", "pngNew"},        {"actDeleteSelectedAbook", "pngDelete"},
    {"actAddFile", "pngAdd"},          {"actRemoveSelected", "pngDelete"},
    {"actSelectAll", "pngSelection"},
};

bool SystemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

std::span<const ToolButtonSpec> ToolButtons() {
    return kToolButtons;
}

std::span<const ToolMenuSpec> ToolMenus() {
    return kToolMenus;
}

TrayAvailabilityFn& TrayAvailability() {
    static TrayAvailabilityFn available = &SystemTrayAvailable;
    return available;
}

WindowChrome::WindowChrome(TfmMain& fm) : m_fm(fm) {
    setObjectName(QStringLiteral("WindowChrome"));
    m_skinData = new SkinData(this);
    BuildToolBars();
    BuildSkinItems();
    BuildTray();
    SetIcons();

    m_fm.Bind(QStringLiteral("miStatusBar"), this, &WindowChrome::miStatusBarClick);
    m_fm.Bind(QStringLiteral("miAlwaysOnTop"), this, &WindowChrome::miAlwaysOnTopClick);

    // The stored skin (the design skin without one), with the lists coloured for it: taken on once, not
    // the design skin first and the stored one after it.
    connect(m_skinData, &SkinData::ChangeSkinData, this, &WindowChrome::saMainChangeSkinData);
    connect(m_skinData, &SkinData::ChangeSkinData, this, &WindowChrome::ApplyPanelColours);
    m_skinData->SetSkinIndex(StoredSkinIndex());

    // The left pane keeps its width when the window is resized; the user sets it with the splitter.
    m_leftPaneWidth = std::max(m_fm.ssMain->sizes().value(0), LeftPaneFloor);
    m_fm.ssMain->installEventFilter(this);
    connect(m_fm.ssMain, &QSplitter::splitterMoved, this, [this] {
        const int width = m_fm.ssMain->sizes().value(0);
        if (ssMainCanResize(width)) {
            m_leftPaneWidth = width;
        }
    });
}

WindowChrome::~WindowChrome() = default;

void WindowChrome::BuildToolBars() {
    for (const ToolMenuSpec& spec : kToolMenus) {
        auto* menu = new QMenu(&m_fm);
        menu->setObjectName(QLatin1String(spec.name));
        for (const char* entry : spec.entries) {
            if (qstrcmp(entry, "-") == 0) {
                menu->addSeparator();
            } else {
                menu->addAction(m_fm.action(QLatin1String(entry)));
            }
        }
    }
    for (const ToolButtonSpec& spec : kToolButtons) {
        auto* bar = m_fm.findChild<QToolBar*>(QLatin1String(spec.toolbar));
        Q_ASSERT(bar != nullptr);
        if (spec.kind == ToolButtonKind::Spacer) {
            auto* spacer = new QWidget(bar);
            spacer->setFixedWidth(SpacerWidth);
            bar->addWidget(spacer);
            continue;
        }
        auto* button = new QToolButton(bar);
        button->setObjectName(QLatin1String(spec.name));
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        switch (spec.kind) {
        case ToolButtonKind::Split:
            button->setDefaultAction(m_fm.action(QLatin1String(spec.actionOrHint)));
            button->setMenu(toolMenu(spec.menu));
            button->setPopupMode(QToolButton::MenuButtonPopup);
            break;
        case ToolButtonKind::Menu:
            // It opens its menu when pressed and does nothing else itself.
            button->setIcon(ChromeIcon(QLatin1String(spec.image)));
            button->setToolTip(QLatin1String(spec.actionOrHint));
            button->setStatusTip(QLatin1String(spec.actionOrHint));
            button->setMenu(toolMenu(spec.menu));
            button->setPopupMode(QToolButton::InstantPopup);
            break;
        case ToolButtonKind::Plain:
            button->setDefaultAction(m_fm.action(QLatin1String(spec.actionOrHint)));
            break;
        case ToolButtonKind::Spacer:
            break;
        }
        bar->addWidget(button);
    }
}

QMenu* WindowChrome::toolMenu(const char* name) const {
    return m_fm.findChild<QMenu*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

void WindowChrome::BuildSkinItems() {
    // The five radio items of View > Skin, captioned with the skins' names; Tag 0 to 4 is the skin index.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const QVector<TSkin>& skins = BuiltInSkins();
    for (int index = 0; index < skins.size(); ++index) {
        auto* item = new QAction(skins.at(index).Caption, &m_fm);
        const QString name = QStringLiteral("miSkin%1").arg(index + 1);
        item->setObjectName(name);
        item->setData(index);
        item->setCheckable(true);
        item->setChecked(index == 0);
        group->addAction(item);
        m_fm.miSkin->addAction(item);
        m_fm.AddCommand(item);
        connect(item, &QAction::triggered, this, [this, item] { miSkin1Click(item); });
        m_fm.MarkHandled(name);
    }
}

void WindowChrome::BuildTray() {
    const QIcon programIcon = ChromeIcon(QStringLiteral("pngMain"));
    QApplication::setWindowIcon(programIcon);
    m_fm.setWindowIcon(programIcon);

    m_tray = new QSystemTrayIcon(programIcon, this);
    m_tray->setObjectName(QStringLiteral("tiMain"));
    m_tray->setToolTip(QStringLiteral("Velmora"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            RestoreFromTray();
        }
    });

    // The frame belongs to the desktop, so the frame's minimise-to-tray button lives in the menu bar.
    m_trayButton = new QToolButton(m_fm.menuBar());
    m_trayButton->setObjectName(QStringLiteral("ssbtMinimizeToTray"));
    m_trayButton->setIcon(ChromeIcon(QStringLiteral("tray")));
    m_trayButton->setIconSize(QSize(16, 16));
    m_trayButton->setAutoRaise(true);
    m_trayButton->setFocusPolicy(Qt::NoFocus);
    m_trayButton->setToolTip(QStringLiteral("Minimize to Tray"));
    m_trayButton->setStatusTip(QStringLiteral("Minimize the window to the notification area"));
    connect(m_trayButton, &QToolButton::clicked, this, &WindowChrome::MinimizeToTray);
    m_fm.menuBar()->setCornerWidget(m_trayButton, Qt::TopRightCorner);
}

void WindowChrome::SetIcons() {
    for (const ActionImage& image : kActionImages) {
        QAction* action = m_fm.action(QLatin1String(image.action));
        action->setIcon(ChromeIcon(QLatin1String(image.image)));
        action->setIconVisibleInMenu(false);
    }
    // The transport buttons show their actions, so the images go to the actions; the menus keep to
    // captions for them, as the images are drawn for the panel's larger buttons.
    TransportPanel& panel = *m_fm.spControls;
    const struct {
        const char* action;
        const char* image;
    } transport[] = {{"actStop", "stop"}, {"actPrevious", "previous"}, {"actNext", "next"}};
    for (const auto& entry : transport) {
        QAction* action = m_fm.action(QLatin1String(entry.action));
        action->setIcon(ChromeIcon(QLatin1String(entry.image)));
        action->setIconVisibleInMenu(false);
    }
    m_fm.action(QStringLiteral("actPlayPause"))->setIconVisibleInMenu(false);
    panel.SetPlayPauseImage(panel.PlayPauseImage());
}

void WindowChrome::PrepareFirstPaintIcons() {
    QVector<ChromeIconRequest> requests;
    for (const QSize& size : m_fm.windowIcon().availableSizes()) {
        requests.append({m_fm.windowIcon().name(), size});
    }
    for (const QToolButton* button : m_fm.findChildren<QToolButton*>()) {
        // A toolbar shows its buttons, and gives them its icon size, once it lays them out.
        const auto* bar = qobject_cast<const QToolBar*>(button->parentWidget());
        if (!button->icon().isNull() && (bar != nullptr || button->isVisibleTo(&m_fm))) {
            requests.append({button->icon().name(), bar != nullptr ? bar->iconSize() : button->iconSize(),
                             button->isEnabled() ? QIcon::Normal : QIcon::Disabled});
        }
    }
    PrepareChromeIcons(std::move(requests));
}

void WindowChrome::miSkin1Click(QAction* item) {
    // The item's skin; an index outside the list changes nothing.
    m_skinData->SetSkinIndex(item->data().toInt());
    // The item is checked, its radio siblings not.
    item->setChecked(true);
    // The up-down control's place (6 pixels inside the slider's right end) is the panel layout's, which
    // keeps it for every skin.
}

void WindowChrome::CheckSkinItem(int index) {
    for (QAction* item : m_fm.miSkin->actions()) {
        if (item->data().toInt() == index) {
            item->setChecked(true);
        }
    }
}

void WindowChrome::saMainChangeSkinData() {
    const TSkin& skin = m_skinData->Skin();
    ApplyListColours(m_fm.vstBookList, skin.Palette, skin.HighlightText);
    ApplyListColours(m_fm.vstFileList, skin.Palette, skin.HighlightText);
}

void WindowChrome::ApplyPanelColours() {
    const TSkin& skin = m_skinData->Skin();
    TransportPanel& panel = *m_fm.spControls;
    for (QLabel* label : {panel.sslBitrate, panel.sslSampleRate, panel.sslChannels, panel.sslTrackPos}) {
        QPalette colours = label->palette();
        colours.setColor(label->foregroundRole(), skin.DisplayDim);
        label->setPalette(colours);
    }
}

void WindowChrome::miStatusBarClick() {
    m_fm.ssbMain->setVisible(m_fm.action(QStringLiteral("miStatusBar"))->isChecked());
}

void WindowChrome::miAlwaysOnTopClick() {
    SetStaysOnTop(m_fm.action(QStringLiteral("miAlwaysOnTop"))->isChecked());
}

void WindowChrome::SetStaysOnTop(bool onTop) {
    Qt::WindowFlags flags = m_fm.windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // setWindowFlags would hide the window, make it anew and move it; the flags are told to the window
    // system directly instead, or taken along when the window is made.
    m_fm.overrideWindowFlags(flags);
    if (QWindow* window = m_fm.windowHandle()) {
        window->setFlags(flags);
    }
}

bool WindowChrome::ssMainCanResize(int newWidth) {
    return newWidth >= LeftPaneFloor;
}

void WindowChrome::SetLeftPaneWidth(int width) {
    m_leftPaneWidth = std::max(width, m_fm.spLeft->minimumWidth());
    ApplyLeftPaneWidth();
}

void WindowChrome::ApplyLeftPaneWidth() {
    QSplitter& splitter = *m_fm.ssMain;
    const int room = splitter.width() - splitter.handleWidth();
    if (room <= 0 || splitter.sizes().value(0) == m_leftPaneWidth) {
        return;
    }
    splitter.setSizes({m_leftPaneWidth, std::max(room - m_leftPaneWidth, 0)});
}

void WindowChrome::WindowStateChanged(Qt::WindowStates oldState) {
    const Qt::WindowStates state = m_fm.windowState();
    if (state.testFlag(Qt::WindowMinimized)) {
        return;
    }
    if (state.testFlag(Qt::WindowMaximized)) {
        if (!oldState.testFlag(Qt::WindowMaximized) || oldState.testFlag(Qt::WindowMinimized)) {
            dsfMainMaximize();
        }
        return;
    }
    if (oldState.testFlag(Qt::WindowMaximized) || oldState.testFlag(Qt::WindowMinimized)) {
        dsfMainRestore();
    }
}

void WindowChrome::dsfMainRestore() {
    // The desktop may report the new state before the new size: the rule is checked now and once more
    // when the width changes.
    m_restorePending = true;
    m_restoredFromWidth = m_fm.width();
    CheckRestoredLayout();
    m_fm.ssbMain->setSizeGripEnabled(true);
}

void WindowChrome::dsfMainMaximize() {
    m_restorePending = false;
    m_fm.ssbMain->setSizeGripEnabled(false);
}

void WindowChrome::CheckRestoredLayout() {
    // Where the file-list pane would start with the left pane at its width.
    const int fileListLeft = m_leftPaneWidth + m_fm.ssMain->handleWidth();
    if (fileListLeft >= m_fm.width()) {
        SetLeftPaneWidth(LeftPaneFloor);
    }
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_fm.ssMain && event->type() == QEvent::Resize) {
        if (m_restorePending && m_fm.width() != m_restoredFromWidth &&
            !(m_fm.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
            m_restorePending = false;
            CheckRestoredLayout();
        }
        ApplyLeftPaneWidth();
    }
    return QObject::eventFilter(watched, event);
}

void WindowChrome::MinimizeToTray() {
    if (!TrayAvailability()()) {
        // Without a tray to come back from, the window is minimised to the taskbar instead of vanishing.
        m_fm.showMinimized();
        return;
    }
    m_tray->show();
    m_fm.hide();
}

void WindowChrome::RestoreFromTray() {
    if (m_fm.isMinimized()) {
        m_fm.setWindowState(m_fm.windowState() & ~Qt::WindowMinimized);
    }
    m_fm.show();
    m_fm.raise();
    m_fm.activateWindow();
    m_tray->hide();
    emit RestoredFromTray();
}

} // namespace velmora
