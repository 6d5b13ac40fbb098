#include "ui/mainwindow/library/currentbook.h"

#include "common/commonfuncs.h"
#include "common/transportstate.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/tempocontrol.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <utility>

namespace velmora {

namespace {

const QString TitleFormat = QStringLiteral("%1 - Velmora v1.6 by Norvane");
const QString UntitledName = QStringLiteral("Untitled");
const QString UntitledNode = QStringLiteral("<Untitled>");

// More rows than the file list shows on any screen (a row is at least a line of text high).
constexpr int FirstPaintFileRows = 1000;

} // namespace

CurrentBook::CurrentBook(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {}

void CurrentBook::SetTitle(const QString& name) {
    // The main window's title only: Qt would append an application display name to every dialog's
    // caption ("Error — Untitled - Velmora …"). A name stored long ago may be of any length; the X
    // server would refuse a title too long, and the program would end at every start.
    m_fm.setWindowTitle(TitleFormat.arg(ElideText(name)));
}

void CurrentBook::LoadAbook(std::int32_t AbookID, FileProbe probe) {
    m_namedFile = {};
    // First of all, so that the volume handler below stores into this book.
    m_state.Player.CurAbookID = AbookID;

    // The bold mark moves to the new current book however this ends.
    struct Repaint {
        BookListModel* model;
        ~Repaint() { model->refresh(); }
    } repaint{m_fm.bookListModel()};

    // The book's row, read at once: the handlers called below may use the same table. A book without a
    // row only changes the title.
    const std::optional<StoredAbook> row = Library(*dmMain).ReadAbook(AbookID);
    if (!row) {
        SetTitle(UntitledName);
        return;
    }

    // Title and the two library commands.
    const bool untitled = AbookID == UntitledAbookID;
    QAction* addEdit = m_fm.action(QStringLiteral("actAddEditAbook"));
    const QString hint = untitled ? QStringLiteral("Add the audiobook to the library")
                                  : QStringLiteral("Edit the current audiobook");
    addEdit->setText(untitled ? QStringLiteral("&Add to Library\u2026")
                              : QStringLiteral("&Edit Audiobook\u2026"));
    addEdit->setToolTip(hint);
    addEdit->setStatusTip(hint);
    m_fm.EnableAction(QStringLiteral("actExportAbook"), !untitled);
    SetTitle(untitled ? UntitledName : row->AbookName);

    // The volume goes through the track bar, whose change handler applies and stores it; the Tag
    // keeps it as the volume to come back to after muting.
    SkinTrackBar* volume = m_fm.spControls->stbVolume;
    m_fm.volume().SetVolumeValue(row->AbookVolume);
    volume->SetTag(volume->Value());

    // Used by the next stream; not applied to a live one.
    m_state.Player.RateFactor = row->AbookPlaybackRate;
    m_state.Player.TempoFactor = row->AbookTempoScaling;
    m_state.Player.PitchSemitones = row->AbookPitchShifting;

    // The shared slider shows the quantity it is switched to.
    switch (m_fm.spControls->sudTempoAndPitchControls->Tag()) {
    case 1:
        m_fm.tempo().SetPitchSlider(m_state.Player.PitchSemitones);
        break;
    case 2:
        m_fm.tempo().SetRateSlider(m_state.Player.RateFactor);
        break;
    default:
        m_fm.tempo().SetTempoSlider(m_state.Player.TempoFactor);
        break;
    }

    // The current file at its stored position; one that cannot be opened any more is forgotten.
    if (!row->AbookFileID) {
        m_state.Player.CurFileID = -1;
        return;
    }
    const std::int32_t fileId = *row->AbookFileID;
    const QString path = Library(*dmMain).FilePathOf(fileId);
    if (probe == FileProbe::Later) {
        m_fm.transport().NameCurrentFile(fileId, path);
        m_namedFile = {AbookID, fileId, path, row->AbookPos};
        return;
    }
    if (!m_fm.transport().SelectFile(fileId, path, row->AbookPos)) {
        Library(*dmMain).ResetBookFile(AbookID);
        m_state.Player.CurFileID = -1;
    }
}

void CurrentBook::ProbeNamedFile() {
    const NamedFile named = std::exchange(m_namedFile, {});
    if (named.abookId == -1 || named.abookId != m_state.Player.CurAbookID) {
        return;
    }
    if (!m_fm.transport().SelectFile(named.fileId, named.path, named.posMs)) {
        // As if it had never been named: no mark, no name.
        m_state.Player.CurFileID = -1;
        m_fm.transport().ClearNowPlaying();
        m_fm.fileListModel()->refresh();
        Library(*dmMain).ResetBookFile(named.abookId);
    }
}

void CurrentBook::FillBookList() {
    BookListModel* model = m_fm.bookListModel();
    model->clear();
    QVector<TAbookNodeData> nodes{{UntitledAbookID, UntitledNode}};
    Query& list = dmMain->acrqAbookList;
    CloseGuard guard(list);
    try {
        list.open();
        // A library may hold thousands of books: the columns are found once.
        const int id = list.eof() ? -1 : list.fieldIndex(QStringLiteral("AbookID"));
        const int name = list.eof() ? -1 : list.fieldIndex(QStringLiteral("AbookName"));
        for (; !list.eof(); list.next()) {
            nodes.append({list.int32At(id), list.textAt(name)});
        }
    } catch (...) {
        model->setNodes(std::move(nodes));
        throw;
    }
    model->setNodes(std::move(nodes));
}

void CurrentBook::FillFileList() {
    m_restOfFileList = {};
    ReadFileRows(0, -1, Rows::Replace);
}

void CurrentBook::FillFileListForFirstPaint() {
    m_restOfFileList = {};
    ReadFileRows(0, FirstPaintFileRows, Rows::Replace);
    if (m_fm.fileListModel()->rowCount() == FirstPaintFileRows) {
        m_restOfFileList = {m_state.Player.CurAbookID, FirstPaintFileRows};
    }
}

void CurrentBook::FillRestOfFileList() {
    const RestOfFileList rest = std::exchange(m_restOfFileList, {});
    if (rest.abookId == -1 || rest.abookId != m_state.Player.CurAbookID ||
        m_fm.fileListModel()->rowCount() != rest.first) {
        return;
    }
    ReadFileRows(rest.first, -1, Rows::Append);
}

void CurrentBook::ReadFileRows(int first, int count, Rows rows) {
    FileListModel* model = m_fm.fileListModel();
    if (rows == Rows::Replace) {
        model->clear();
    }
    QVector<TFileNodeData> nodes;
    const auto show = [model, rows](QVector<TFileNodeData>&& read) {
        if (rows == Rows::Replace) {
            model->setNodes(std::move(read));
        } else {
            model->appendNodes(std::move(read));
        }
    };
    // What was read before a failure is shown all the same.
    try {
        Library(*dmMain).ReadFilesOfBook(
            m_state.Player.CurAbookID,
            [&nodes](StoredFile&& file) { nodes.append(FileNodeOf(std::move(file))); }, first, count);
    } catch (...) {
        show(std::move(nodes));
        throw;
    }
    show(std::move(nodes));
}

} // namespace velmora
