#pragma once

#include "common/transportstate.h"
#include "ui/mainwindow/transport/deferredactions.h"

#include <QAction>
#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeView;

namespace velmora {

class BookListModel;
class CommandLineHandler;
class CurrentBook;
class DesktopIntegration;
class FileListEditor;
class FileListModel;
class LibraryCommands;
class ReportCommands;
class PlaylistCommands;
class SeekControl;
class SleepTimerControl;
class TempoControl;
class Transport;
class TransportPanel;
class WindowChrome;
class VolumeControl;
class WindowMessageBoxes;

// The main window. It builds the panes, the actions and the menus and owns the transport state, the
// dispatcher of deferred actions and the collaborators, each of which holds one concern of the window:
//   transport/  Transport (play/pause, the tick, the detection timers, deferring), SeekControl,
//               VolumeControl, TempoControl, TransportPanel, SleepTimerControl (the sleep timer's
//               toggles, firing, fade value and end actions)
//   library/    CurrentBook (LoadAbook, filling the two lists), LibraryCommands, PlayNewFiles,
//               ReportCommands, PlaylistCommands (export and import of playlists), CommandLineHandler
//   filelist/   FileListEditor with FileListDragDrop and FileListOrder
//   chrome/     WindowChrome (toolbars, skins, status bar, Always on Top, tray) and the stored layout
// A collaborator takes `TfmMain&` in its constructor and from it the transport state (state()), the
// dispatcher (deferred()) and its commands (Bind). Start-up and shut-down are FormCreate and
// FormDestroy (startup.cpp); Program (src/app) runs them.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // A step of the start that needs the last book loaded (the first-run sample book, the command
    // line's files): FinishFormCreate runs the steps in the order added. A failure is reported with an
    // Error box, the later steps are skipped and the window stays open all the same. Add before
    // FormCreate.
    void AddStartupStep(std::function<void()> step) { m_startupSteps.push_back(std::move(step)); }

    // Whether the application's message loop runs (set by the program around it): a termination asked
    // for before it runs is carried out by never starting it.
    static void SetMessageLoopRunning(bool running);

    // Start-up steps that fill the window before it is shown: the layout, the library, the last book
    // (its current file only named) and the two lists. False when a failure has been reported and the
    // program is ending (the window is then never shown).
    bool FormCreate();
    // The rest, once the program's audio library checks have passed: the media keys, the current
    // file's probe and the start-up steps (nothing of the start plays before).
    void FinishFormCreate();
    // Shut-down steps; runs once, also after a failed start-up.
    void FormDestroy();
    // False after a start-up failure: the window must not be shown.
    bool ShowMainForm() const { return m_showMainForm; }

    // Every action and menu item with a handler, by its name (actPlayPause, miBack, miMute, ...).
    QAction* action(const QString& name) const;
    // Enables or disables a command. A command whose handler is not built yet stays disabled whatever
    // is asked, so that no menu item or key leads nowhere.
    void EnableAction(const QString& name, bool enabled);
    // Whether the command has a handler bound to it.
    bool HasHandler(const QString& name) const { return m_handled.contains(name); }
    // Binds a command to its handler (a method of a collaborator) and enables it, unless it is
    // disabled at design; the collaborator enables it later then. The handler runs through RunCommand.
    template <class Receiver>
    void Bind(const QString& name, Receiver* receiver, void (Receiver::*handler)()) {
        Connect(action(name), &QAction::triggered, receiver, handler);
        MarkHandled(name);
    }
    // Connects a control's signal (its arguments unused) to a handler of a collaborator, run through
    // RunCommand.
    template <class Sender, class Signal, class Receiver>
    void Connect(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)()) {
        connect(sender, signal, receiver,
                [this, receiver, handler] { RunCommand([receiver, handler] { (receiver->*handler)(); }); });
    }
    // Runs a handler that Qt calls for the window (a command, a control's signal, the transport's
    // timers, a later launch's hand-over): Qt cannot carry a failure through its code, so the failure
    // ends the handler here with an Error box, and the program goes on. The transport panel then shows
    // what the library holds again (ShowStoredState), whatever the handler had changed on it before it
    // failed, and the progress tick and the transport's buttons follow the stream as it is.
    template <class Handler> void RunCommand(Handler&& handler) {
        try {
            std::forward<Handler>(handler)();
        } catch (const std::exception& failure) {
            CommandFailed(failure);
        }
    }
    // The current book's volume, mute state, tempo, pitch and rate as stored, its stored current file
    // while no stream exists, and the stream's position while one does: shown on the controls and
    // taken into the transport state, without storing anything.
    void ShowStoredState();
    void MarkHandled(const QString& name);
    // Registers a command made elsewhere (the skin items) under its objectName; disabled until bound.
    void AddCommand(QAction* command);

    // The status bar's hint: the long part of a hint ("short|long"), or the whole hint.
    void ShowAppHint(const QString& hint);

    QWidget* spLeft = nullptr;
    TransportPanel* spControls = nullptr;
    QWidget* spLibrary = nullptr;
    QLabel* sslLibraryHeader = nullptr;
    QToolBar* spSkinToolBar1 = nullptr;
    QTreeView* vstBookList = nullptr;
    QSplitter* ssMain = nullptr;
    QWidget* spFileList = nullptr;
    QLabel* sslFileListHeader = nullptr;
    QToolBar* stbMain = nullptr;
    QTreeView* vstFileList = nullptr;
    QStatusBar* ssbMain = nullptr;
    QLabel* sspHint = nullptr;
    QMenu* miSkin = nullptr;

    BookListModel* bookListModel() const { return m_bookListModel; }
    FileListModel* fileListModel() const { return m_fileListModel; }

    Transport& transport() const { return *m_transport; }
    SeekControl& seek() const { return *m_seek; }
    VolumeControl& volume() const { return *m_volume; }
    TempoControl& tempo() const { return *m_tempo; }
    SleepTimerControl& sleepTimer() const { return *m_sleepTimer; }
    CurrentBook& books() const { return *m_books; }
    WindowChrome& chrome() const { return *m_chrome; }
    LibraryCommands& library() const { return *m_library; }
    PlaylistCommands& playlists() const { return *m_playlists; }
    FileListEditor& fileListEditor() const { return *m_fileListEditor; }
    ReportCommands& reports() const { return *m_reports; }
    DesktopIntegration& desktop() const { return *m_desktop; }
    CommandLineHandler& commandLine() const { return *m_commandLine; }

    // What plays and what waits for the stream to stop; the collaborators that need it take it from
    // here when they are made.
    TransportState& state() { return m_state; }

    // The dispatcher of the actions deferred until the stream has stopped; each collaborator registers
    // the actions it owns when it is made.
    DeferredActions& deferred() { return m_deferred; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildPanes();
    void BindHandlers();
    void RequestTermination();
    void CommandFailed(const std::exception& failure);
    void LoadLastAbook();

    friend class WindowMessageBoxes;

    QHash<QString, QAction*> m_actions;
    QSet<QString> m_handled;
    QSet<QString> m_designDisabled;
    BookListModel* m_bookListModel = nullptr;
    FileListModel* m_fileListModel = nullptr;
    TransportState m_state;
    DeferredActions m_deferred;
    std::unique_ptr<WindowMessageBoxes> m_messageBoxes;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<SeekControl> m_seek;
    std::unique_ptr<VolumeControl> m_volume;
    std::unique_ptr<TempoControl> m_tempo;
    std::unique_ptr<SleepTimerControl> m_sleepTimer;
    std::unique_ptr<CurrentBook> m_books;
    std::unique_ptr<LibraryCommands> m_library;
    std::unique_ptr<PlaylistCommands> m_playlists;
    std::unique_ptr<FileListEditor> m_fileListEditor;
    std::unique_ptr<ReportCommands> m_reports;
    std::unique_ptr<WindowChrome> m_chrome;
    std::unique_ptr<DesktopIntegration> m_desktop;
    std::unique_ptr<CommandLineHandler> m_commandLine;
    bool m_showMainForm = true;
    // Set by a start that went through: only then does the shut-down store the window's layout.
    bool m_saveWindowPreferences = false;
    bool m_destroyed = false;
    // Set when loading the last book failed: the start's steps are not run then.
    bool m_skipStartupSteps = false;
    std::vector<std::function<void()>> m_startupSteps;
};

} // namespace velmora
