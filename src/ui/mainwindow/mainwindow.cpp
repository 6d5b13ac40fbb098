#include "ui/mainwindow/mainwindow.h"

#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/listview.h"
#include "ui/kit/skinslider.h"
#include "ui/kit/skintrackbar.h"
#include "ui/kit/unhandled.h"
#include "ui/mainwindow/actiontable.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/chrome/desktopintegration.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/commandlinehandler.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/library/librarycommands.h"
#include "ui/mainwindow/library/playlistcommands.h"
#include "ui/mainwindow/library/reportcommands.h"
#include "ui/mainwindow/transport/seekcontrol.h"
#include "ui/mainwindow/transport/sleeptimercontrol.h"
#include "ui/mainwindow/transport/tempocontrol.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "ui/mainwindow/transport/volumecontrol.h"
#include "ui/mainwindow/windowmessageboxes.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <optional>

namespace velmora {

namespace {

constexpr int LeftPaneWidth = 397;
constexpr int ControlsHeight = 209;
constexpr int SplitterWidth = 10;
constexpr int MinimumWidth = 777;
constexpr int MinimumHeight = 480;

// A hint "short|long": the tooltip shows the short part, the status bar the long one; a hint without
// "|" is both.
QString ShortHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString LongHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QTreeView* MakeList(QWidget* parent, const char* name, QAbstractItemModel* model,
                    QAbstractItemView::SelectionMode mode) {
    auto* list = new ListView(parent);
    list->setObjectName(QLatin1String(name));
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(mode);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsClickable(false);
    return list;
}

QToolBar* MakeToolBar(QWidget* parent, const char* name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setFloatable(false);
    bar->setMovable(false);
    return bar;
}

// A pane: its header label beside its toolbar, the list below. The three are made inside the pane, not
// moved there: a child made in the splitter first became a splitter section of its own, with a handle, and
// each move styled it anew.
QWidget* MakePane(QWidget* parent, const char* name) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QLatin1String(name));
    return pane;
}

void LayOutPane(QWidget* pane, QLabel* header, QToolBar* bar, QTreeView* list) {
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(4, 0, 0, 0);
    head->addWidget(header);
    head->addStretch(1);
    head->addWidget(bar);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(head);
    layout->addWidget(list, 1);
}

} // namespace

TfmMain::TfmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fmMain"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(MinimumWidth + 123, 600);
    m_messageBoxes = std::make_unique<WindowMessageBoxes>(*this);
    SetMessageBoxes(m_messageBoxes.get());

    BuildActions();
    BuildPanes();
    BuildMenus();

    m_transport = std::make_unique<Transport>(*this);
    m_sleepTimer = std::make_unique<SleepTimerControl>(*this);
    m_seek = std::make_unique<SeekControl>(*this);
    m_volume = std::make_unique<VolumeControl>(*this);
    m_tempo = std::make_unique<TempoControl>(*this);
    m_books = std::make_unique<CurrentBook>(*this);
    m_library = std::make_unique<LibraryCommands>(*this);
    m_playlists = std::make_unique<PlaylistCommands>(*this);
    m_fileListEditor = std::make_unique<FileListEditor>(*this);
    m_reports = std::make_unique<ReportCommands>(*this);
    BindHandlers();
    // The frame last: its toolbars and images take the actions as the collaborators left them.
    m_chrome = std::make_unique<WindowChrome>(*this);
    m_desktop = std::make_unique<DesktopIntegration>(*this);
    m_commandLine = std::make_unique<CommandLineHandler>(*this);
}

TfmMain::~TfmMain() {
    if (!m_destroyed) {
        FormDestroy();
    }
    if (GetMessageBoxes() == m_messageBoxes.get()) {
        SetMessageBoxes(nullptr);
    }
}

QAction* TfmMain::action(const QString& name) const {
    QAction* found = m_actions.value(name);
    if (found == nullptr) {
        qFatal("TfmMain has no action named %s", qPrintable(name));
    }
    return found;
}

void TfmMain::EnableAction(const QString& name, bool enabled) {
    action(name)->setEnabled(enabled && m_handled.contains(name));
}

void TfmMain::MarkHandled(const QString& name) {
    m_handled.insert(name);
    action(name)->setEnabled(!m_designDisabled.contains(name));
}

void TfmMain::AddCommand(QAction* command) {
    command->setEnabled(false);
    addAction(command);
    m_actions.insert(command->objectName(), command);
}

void TfmMain::ShowAppHint(const QString& hint) {
    sspHint->setText(LongHint(hint));
}

void TfmMain::BuildActions() {
    const auto add = [this](const ActionSpec& spec) {
        auto* a = new QAction(spec.caption, this);
        const QString name = QLatin1String(spec.name);
        a->setObjectName(name);
        a->setToolTip(ShortHint(spec.hint));
        a->setStatusTip(LongHint(spec.hint));
        QList<QKeySequence> keys;
        for (const QString& key : spec.shortcuts) {
            keys.append(QKeySequence(key, QKeySequence::PortableText));
        }
        a->setShortcuts(keys);
        a->setCheckable(spec.checkable);
        a->setChecked(spec.checked);
        // Disabled until a handler is bound (MarkHandled); then as designed.
        a->setEnabled(false);
        if (spec.disabled) {
            m_designDisabled.insert(name);
        }
        // On the window as well as in its menu, so the keys work wherever the window has the focus.
        addAction(a);
        m_actions.insert(name, a);
    };
    for (const ActionSpec& spec : MainActions()) {
        add(spec);
    }
    for (const ActionSpec& spec : MainMenuItems()) {
        add(spec);
    }
}

void TfmMain::BuildMenus() {
    menuBar()->setObjectName(QStringLiteral("smmbMain"));
    for (const MenuSpec& spec : MainMenus()) {
        QMenu* menu = menuBar()->addMenu(spec.caption);
        menu->setObjectName(QLatin1String(spec.name));
        for (const QString& entry : spec.entries) {
            if (entry == QLatin1String("-")) {
                menu->addSeparator();
            } else if (entry == QLatin1String("miSkin")) {
                // WindowChrome puts the five skin items in.
                miSkin = menu->addMenu(QStringLiteral("S&kin"));
                miSkin->setObjectName(entry);
            } else {
                menu->addAction(action(entry));
            }
        }
    }
}

void TfmMain::BuildPanes() {
    m_bookListModel = new BookListModel(m_state.Player, this);
    m_fileListModel = new FileListModel(m_state.Player, this);

    spLeft = new QWidget(this);
    spLeft->setObjectName(QStringLiteral("spLeft"));
    // The splitter never makes the left pane narrower than the transport panel needs.
    spLeft->setMinimumWidth(LeftPaneWidth);

    spControls = new TransportPanel(spLeft);
    spControls->setFixedHeight(ControlsHeight);

    spLibrary = MakePane(spLeft, "spLibrary");
    sslLibraryHeader = new QLabel(QStringLiteral("Library"), spLibrary);
    sslLibraryHeader->setObjectName(QStringLiteral("sslLibraryHeader"));
    spSkinToolBar1 = MakeToolBar(spLibrary, "spSkinToolBar1");
    vstBookList = MakeList(spLibrary, "vstBookList", m_bookListModel, QAbstractItemView::SingleSelection);
    LayOutPane(spLibrary, sslLibraryHeader, spSkinToolBar1, vstBookList);

    auto* left = new QVBoxLayout(spLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    left->addWidget(spControls);
    left->addWidget(spLibrary, 1);

    ssMain = new QSplitter(Qt::Horizontal, this);
    ssMain->setObjectName(QStringLiteral("ssMain"));
    ssMain->setOpaqueResize(true);
    ssMain->setChildrenCollapsible(false);
    ssMain->setHandleWidth(SplitterWidth);

    spFileList = MakePane(ssMain, "spFileList");
    sslFileListHeader = new QLabel(QStringLiteral("File List"), spFileList);
    sslFileListHeader->setObjectName(QStringLiteral("sslFileListHeader"));
    stbMain = MakeToolBar(spFileList, "stbMain");
    vstFileList = MakeList(spFileList, "vstFileList", m_fileListModel, QAbstractItemView::ExtendedSelection);
    LayOutPane(spFileList, sslFileListHeader, stbMain, vstFileList);

    ssMain->addWidget(spLeft);
    ssMain->addWidget(spFileList);
    ssMain->setStretchFactor(0, 0);
    ssMain->setStretchFactor(1, 1);
    ssMain->setSizes({LeftPaneWidth, width() - LeftPaneWidth - SplitterWidth});
    setCentralWidget(ssMain);

    ssbMain = new QStatusBar(this);
    ssbMain->setObjectName(QStringLiteral("ssbMain"));
    ssbMain->setSizeGripEnabled(true);
    sspHint = new QLabel(ssbMain);
    sspHint->setObjectName(QStringLiteral("sspHint"));
    ssbMain->addWidget(sspHint);
    setStatusBar(ssbMain);

    // The arrow keys belong to the lists while they have the focus, and no key moves a slider.
    vstBookList->installEventFilter(this);
    vstFileList->installEventFilter(this);
    spControls->ssTrackPos->installEventFilter(this);
    spControls->ssPlaybackTempoAndPitch->installEventFilter(this);
}

void TfmMain::BindHandlers() {
    TransportPanel& p = *spControls;
    Transport* transport = m_transport.get();
    SeekControl* seek = m_seek.get();
    VolumeControl* volume = m_volume.get();
    TempoControl* tempo = m_tempo.get();

    Bind(QStringLiteral("actPlayPause"), transport, &Transport::actPlayPauseExecute);
    Bind(QStringLiteral("actStop"), transport, &Transport::actStopExecute);
    Bind(QStringLiteral("actPrevious"), transport, &Transport::actPreviousExecute);
    Bind(QStringLiteral("actNext"), transport, &Transport::actNextExecute);
    p.ssbtPlayPause->setDefaultAction(action(QStringLiteral("actPlayPause")));
    p.ssbtStop->setDefaultAction(action(QStringLiteral("actStop")));
    p.ssbtPrev->setDefaultAction(action(QStringLiteral("actPrevious")));
    p.ssbtNext->setDefaultAction(action(QStringLiteral("actNext")));
    Connect(vstFileList, &QTreeView::doubleClicked, transport, &Transport::vstFileListDblClick);

    Bind(QStringLiteral("miBack"), seek, &SeekControl::miBackClick);
    Bind(QStringLiteral("miForward"), seek, &SeekControl::miForwardClick);
    Bind(QStringLiteral("miSkipCommercials"), seek, &SeekControl::miSkipCommercialsClick);
    Bind(QStringLiteral("miCountdownMode"), seek, &SeekControl::miCountdownModeClick);
    Connect(p.ssTrackPos, &SkinSlider::OnChange, seek, &SeekControl::ssTrackPosChange);
    Connect(p.ssTrackPos, &SkinSlider::OnChanged, seek, &SeekControl::ssTrackPosChanged);
    Connect(p.sslProgressTime, &ClickLabel::clicked, seek, &SeekControl::sslProgressTimeClick);

    Bind(QStringLiteral("miVolumeUp"), volume, &VolumeControl::miVolumeUpClick);
    Bind(QStringLiteral("miVolumeDown"), volume, &VolumeControl::miVolumeDownClick);
    Bind(QStringLiteral("miMute"), volume, &VolumeControl::miMuteClick);
    Connect(p.stbVolume, &SkinTrackBar::OnChange, volume, &VolumeControl::stbVolumeNotified);
    Connect(p.ssbtMute, &QToolButton::clicked, volume, &VolumeControl::ssbtMuteClick);

    Bind(QStringLiteral("miSpeedUp"), tempo, &TempoControl::miSpeedUpClick);
    Bind(QStringLiteral("miSlowDown"), tempo, &TempoControl::miSlowDownClick);
    Connect(p.ssPlaybackTempoAndPitch, &SkinSlider::OnChange, tempo,
            &TempoControl::ssPlaybackTempoAndPitchChange);
    Connect(p.sudTempoAndPitchControls, &UpDownControl::OnUpButtonClick, tempo,
            &TempoControl::sudTempoAndPitchControlsUpButtonClick);
    Connect(p.sudTempoAndPitchControls, &UpDownControl::OnDownButtonClick, tempo,
            &TempoControl::sudTempoAndPitchControlsDownButtonClick);

    // spControlsClick: a click on a free spot of the panel gives the keyboard to the tempo slider.
    connect(spControls, &TransportPanel::clicked, this,
            [this] { spControls->ssPlaybackTempoAndPitch->setFocus(); });

    // miExitClick: closing the window ends the program.
    connect(action(QStringLiteral("miExit")), &QAction::triggered, this, [this] { close(); });
    MarkHandled(QStringLiteral("miExit"));

    SleepTimerControl* sleep = m_sleepTimer.get();
    Bind(QStringLiteral("miTimer"), sleep, &SleepTimerControl::miTimerClick);
    Connect(p.ssbtTimer, &QToolButton::clicked, sleep, &SleepTimerControl::ssbtTimerClick);
}

void TfmMain::CommandFailed(const std::exception& failure) {
    // The controls first, so that the box stands over what the library holds. Reading the library may
    // fail as well: the box tells of the first failure, and the second goes to the log.
    try {
        ShowStoredState();
    } catch (const std::exception& second) {
        qWarning("Showing the stored state after a failure failed as well: %s",
                 qUtf8Printable(FailureText(second)));
    }
    // The handler may have stopped the tick or changed the Play/Pause look before it failed; the
    // stream went on as it was.
    if (m_transport) {
        m_transport->ShowStreamState();
    }
    ReportUnhandled(this, failure);
}

void TfmMain::ShowStoredState() {
    if (!dmMain || !m_volume || !m_tempo || !m_transport || !m_seek) {
        return;
    }
    const std::optional<StoredAbook> book = Library(*dmMain).ReadAbook(m_state.Player.CurAbookID);
    if (!book) {
        return;
    }
    m_volume->ShowStoredVolume(book->AbookVolume);
    m_tempo->ShowStoredSettings(book->AbookTempoScaling, book->AbookPitchShifting, book->AbookPlaybackRate);
    m_transport->ShowStoredFile(book->AbookFileID, book->AbookPos);
    m_seek->ShowStreamPosition();
}

void TfmMain::closeEvent(QCloseEvent* event) {
    event->accept();
}

bool TfmMain::event(QEvent* event) {
    // ShowAppHint: the hint of whatever the mouse is over goes to the status bar's panel.
    if (event->type() == QEvent::StatusTip) {
        ShowAppHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TfmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // dsfMainMaximize and dsfMainRestore.
    if (event->type() == QEvent::WindowStateChange && m_chrome) {
        m_chrome->WindowStateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState());
    }
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    const auto key = [event] { return static_cast<QKeyEvent*>(event)->key(); };
    // IsShortCut: Up and Down, with any modifier, are no shortcuts while a list has the focus, so they
    // move in the list instead of changing the volume or the tempo.
    if (event->type() == QEvent::ShortcutOverride && (watched == vstFileList || watched == vstBookList) &&
        (key() == Qt::Key_Up || key() == Qt::Key_Down)) {
        event->accept();
        return true;
    }
    // FormKeyDown: a slider never sees its own keys. Keys that are shortcuts (Left and Right while
    // Back and Fwd are enabled, Up and Down for the volume) have been taken by their commands already.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        (watched == spControls->ssTrackPos || watched == spControls->ssPlaybackTempoAndPitch) &&
        IsSliderStepKey(key())) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace velmora
