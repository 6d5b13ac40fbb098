#include "ui/mainwindow/library/playnewfiles.h"

#include "common/audiofiles.h"
#include "common/commonfuncs.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "ui/kit/filedialogs.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>

namespace velmora {

PlayNewFiles::PlayNewFiles(TfmMain& fm) : m_fm(fm) {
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
    PendingFiles = odPlayFile.Files;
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
    PendingFiles.clear();
    FindFiles(ssddPlayDirectory.Directory, QStringLiteral("*.*"), true, &AddSupportedFile, 0, PendingFiles);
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
    std::int32_t target = UntitledAbookID;
    created = !name.isEmpty();
    if (created) {
        Table& books = dmMain->acrtblAbooks;
        CloseGuard guard(books);
        books.open();
        books.append();
        books.setField(QStringLiteral("AbookName"), name);
        books.setField(QStringLiteral("AbookVolume"), 100);
        books.setField(QStringLiteral("AbookPlaybackRate"), 1.0);
        books.setField(QStringLiteral("AbookTempoScaling"), 1.0);
        books.setField(QStringLiteral("AbookPitchShifting"), 0.0);
        books.setField(QStringLiteral("AbookTimePlayed"), 0);
        books.setField(QStringLiteral("AbookFileID"), nullptr);
        books.setField(QStringLiteral("AbookPos"), nullptr);
        books.post();
        target = books.field(QStringLiteral("AbookID")).asInt32();
    } else {
        dmMain->acrqResetAbook.setParam(QStringLiteral("AbookID"), UntitledAbookID);
        dmMain->acrqResetAbook.execSQL();
        dmMain->acrqClearFileListOfBook.setParam(QStringLiteral("AbookID"), UntitledAbookID);
        dmMain->acrqClearFileListOfBook.execSQL();
    }

    // Stored as they came: whether a file exists or plays is for playback to find out.
    {
        Table& files = dmMain->acrtblFiles;
        CloseGuard guard(files);
        files.open();
        for (qsizetype i = 0; i < PendingFiles.size(); ++i) {
            files.append();
            files.setField(QStringLiteral("FilePath"), PendingFiles.at(i));
            files.setField(QStringLiteral("FileAbookID"), target);
            files.setField(QStringLiteral("FileOrdIdx"), static_cast<std::int32_t>(i));
            files.post();
        }
    }
    batch.commit();
    return target;
}

void PlayNewFiles::PlayPendingFiles() {
    Transport& transport = m_fm.transport();
    CurrentBook& books = m_fm.books();
    transport.ResetPlayerControls();
    transport.ClearNowPlaying();

    const QString name = AutoCreateLibRecordWhenCallingPlay ? AbookNameOfFiles(PendingFiles) : QString();
    bool created = false;
    // The files are stored before the book is loaded rather than after: loading a book without a
    // current file does not look at its files, and so the whole change is one transaction.
    const std::int32_t target = StorePendingFiles(name, created);

    books.LoadAbook(target);
    if (created) {
        books.FillBookList();
    }
    books.FillFileList();
    dmMain->acrqUpdateLastAbook.setParam(QStringLiteral("AbookID"), target);
    dmMain->acrqUpdateLastAbook.execSQL();
    if (Mute) {
        m_fm.volume().SetMuteState(true);
    }
    // The first file that opens plays; when none does, nothing plays and nothing is said.
    m_fm.action(QStringLiteral("actPlayPause"))->trigger();
}

} // namespace velmora
