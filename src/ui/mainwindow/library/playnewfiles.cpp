#include "ui/mainwindow/library/playnewfiles.h"

#include "common/audiofiles.h"
#include "common/commonfuncs.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/filedialogs.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>

namespace velmora {

PlayNewFiles::PlayNewFiles(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {
    fm.Bind(QStringLiteral("actPlayFile"), this, &PlayNewFiles::actPlayFileExecute);
    fm.Bind(QStringLiteral("actPlayDirectory"), this, &PlayNewFiles::actPlayDirectoryExecute);
    fm.deferred().Register(PendingAction::PlayFiles, [this] { PlayPendingFiles(); });
}

void PlayNewFiles::actPlayFileExecute() {
    if (PlaybackState == psStarting) {
        return; // not even the dialog
    }
    FileDialog odPlayFile;
    SetupAudioOpenDialog(odPlayFile, QStringLiteral("Select files to play"));
    if (!odPlayFile.Execute(&m_fm)) {
        return; // PendingFiles keeps what it had
    }
    m_state.PendingFiles = odPlayFile.Files;
    DeferOrPlay();
}

void PlayNewFiles::actPlayDirectoryExecute() {
    if (PlaybackState == psStarting) {
        return;
    }
    FolderDialog ssddPlayDirectory;
    ssddPlayDirectory.Title = QStringLiteral("Select directory to scan for supported file formats");
    if (!ssddPlayDirectory.Execute(&m_fm)) {
        return;
    }
    m_state.PendingFiles.clear();
    FindFiles(ssddPlayDirectory.Directory, QStringLiteral("*.*"), true, &AddSupportedFile, 0,
              m_state.PendingFiles);
    DeferOrPlay();
}

void PlayNewFiles::DeferOrPlay() {
    Transport& transport = m_fm.transport();
    // The stream may have begun starting while the dialog was open: then the command is dropped, as any
    // command given while starting is.
    if (!transport.BeginDeferredCommand(true)) {
        return;
    }
    if (transport.DeferOrRun(PendingAction::PlayFiles)) {
        PlayPendingFiles();
    }
}

std::int32_t PlayNewFiles::StorePendingFiles(const QString& name, bool& created) {
    // The book and its files are one change: a failure half-way leaves neither a book without its
    // files nor an untitled book emptied for nothing.
    Transaction batch(dmMain->acrdbMain);
    Library library(*dmMain);
    std::int32_t target = UntitledAbookID;
    created = !name.isEmpty();
    if (created) {
        target = library.AddAbookWithDefaults(name);
    } else {
        library.ResetAndEmptyAbook(UntitledAbookID);
    }

    // Stored as they came: whether a file exists or plays is for playback to find out.
    library.AppendFiles(target, m_state.PendingFiles, 0);
    batch.commit();
    return target;
}

void PlayNewFiles::PlayPendingFiles() {
    Transport& transport = m_fm.transport();
    CurrentBook& books = m_fm.books();
    transport.ResetPlayerControls();
    transport.ClearNowPlaying();

    const QString name =
        AutoCreateLibRecordWhenCallingPlay ? AbookNameOfFiles(m_state.PendingFiles) : QString();
    bool created = false;
    // The files are stored before the book is loaded rather than after: loading a book without a
    // current file does not look at its files, and so the whole change is one transaction.
    const std::int32_t target = StorePendingFiles(name, created);

    books.LoadAbook(target);
    if (created) {
        books.FillBookList();
    }
    books.FillFileList();
    Library(*dmMain).SetLastAbook(target);
    if (Mute) {
        m_fm.volume().SetMuteState(true);
    }
    // The first file that opens plays; when none does, nothing plays and nothing is said.
    m_fm.action(QStringLiteral("actPlayPause"))->trigger();
}

} // namespace velmora
