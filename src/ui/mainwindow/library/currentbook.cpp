#include "ui/mainwindow/library/currentbook.h"

#include "common/transportstate.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/tempocontrol.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QGuiApplication>

namespace velmora {

namespace {

const QString TitleFormat = QStringLiteral("%1 - Velmora v1.6 by Norvane");
const QString UntitledName = QStringLiteral("Untitled");
const QString UntitledNode = QStringLiteral("<Untitled>");

// What LoadAbook needs of the book's row, read at once: the handlers it calls may use the same table.
struct AbookRow {
    QString name;
    std::int32_t volume = 100;
    double rate = 1.0;
    double tempo = 1.0;
    double pitch = 0.0;
    bool hasFile = false;
    std::int32_t fileId = -1;
    std::int64_t posMs = 0;
};

bool ReadAbookRow(std::int32_t abookId, AbookRow& row) {
    Table& books = dmMain->acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    if (!books.locate(QStringLiteral("AbookID"), abookId)) {
        return false;
    }
    row.name = books.field(QStringLiteral("AbookName")).asString();
    row.volume = books.field(QStringLiteral("AbookVolume")).asInt32();
    row.rate = books.field(QStringLiteral("AbookPlaybackRate")).asDouble();
    row.tempo = books.field(QStringLiteral("AbookTempoScaling")).asDouble();
    row.pitch = books.field(QStringLiteral("AbookPitchShifting")).asDouble();
    const SqlValue file = books.field(QStringLiteral("AbookFileID"));
    row.hasFile = !file.isNull();
    if (row.hasFile) {
        row.fileId = file.asInt32();
        row.posMs = books.field(QStringLiteral("AbookPos")).asInt64();
    }
    return true;
}

// The stored path of a file; empty when its row is gone.
QString FilePathOf(std::int32_t fileId) {
    Table& files = dmMain->acrtblFiles;
    CloseGuard guard(files);
    files.open();
    if (!files.locate(QStringLiteral("FileID"), fileId)) {
        return QString();
    }
    return files.field(QStringLiteral("FilePath")).asString();
}

} // namespace

CurrentBook::CurrentBook(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {}

void CurrentBook::SetTitle(const QString& name) {
    const QString title = TitleFormat.arg(name);
    QGuiApplication::setApplicationDisplayName(title);
    m_fm.setWindowTitle(QGuiApplication::applicationDisplayName());
}

void CurrentBook::LoadAbook(std::int32_t AbookID) {
    // 1. First of all, so that the volume handler below stores into this book.
    m_state.Player.CurAbookID = AbookID;

    // The bold mark moves to the new current book however this ends.
    struct Repaint {
        BookListModel* model;
        ~Repaint() { model->refresh(); }
    } repaint{m_fm.bookListModel()};

    // 2-3. A book without a row only changes the title.
    AbookRow row;
    if (!ReadAbookRow(AbookID, row)) {
        SetTitle(UntitledName);
        return;
    }

    // 4. Title and the two library commands.
    const bool untitled = AbookID == UntitledAbookID;
    QAction* addEdit = m_fm.action(QStringLiteral("actAddEditAbook"));
    const QString hint = untitled ? QStringLiteral("Add the audiobook to the library")
                                  : QStringLiteral("Edit the current audiobook");
    addEdit->setText(untitled ? QStringLiteral("&Add to Library\u2026")
                              : QStringLiteral("&Edit Audiobook\u2026"));
    addEdit->setToolTip(hint);
    addEdit->setStatusTip(hint);
    m_fm.EnableAction(QStringLiteral("actExportAbook"), !untitled);
    SetTitle(untitled ? UntitledName : row.name);

    // 5. The volume goes through the track bar, whose change handler applies and stores it; the Tag
    //    keeps it as the volume to come back to after muting.
    SkinTrackBar* volume = m_fm.spControls->stbVolume;
    volume->SetValue(row.volume);
    volume->SetTag(volume->Value());

    // 6. Used by the next stream; not applied to a live one.
    m_state.Player.RateFactor = row.rate;
    m_state.Player.TempoFactor = row.tempo;
    m_state.Player.PitchSemitones = row.pitch;

    // 7. The shared slider shows the quantity it is switched to.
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

    // 8. The current file at its stored position; one that cannot be opened any more is forgotten.
    if (!row.hasFile) {
        m_state.Player.CurFileID = -1;
        return;
    }
    const QString path = FilePathOf(row.fileId);
    if (!m_fm.transport().SelectFile(row.fileId, path, row.posMs)) {
        Library(*dmMain).ResetBookFile(AbookID);
        m_state.Player.CurFileID = -1;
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
        for (; !list.eof(); list.next()) {
            nodes.append({list.field(QStringLiteral("AbookID")).asInt32(),
                          list.field(QStringLiteral("AbookName")).asString()});
        }
    } catch (...) {
        model->setNodes(std::move(nodes));
        throw;
    }
    model->setNodes(std::move(nodes));
}

void CurrentBook::FillFileList() {
    FileListModel* model = m_fm.fileListModel();
    model->clear();
    QVector<TFileNodeData> nodes;
    Query& files = dmMain->acrqFilesOfBook;
    CloseGuard guard(files);
    try {
        files.setParam(QStringLiteral("AbookID"), m_state.Player.CurAbookID);
        files.open();
        for (; !files.eof(); files.next()) {
            TFileNodeData node;
            node.FileID = files.field(QStringLiteral("FileID")).asInt32();
            node.FilePath = files.field(QStringLiteral("FilePath")).asString();
            node.FileOrdIdx = files.field(QStringLiteral("FileOrdIdx")).asInt32();
            node.FileName = FileNameOf(node.FilePath);
            nodes.append(std::move(node));
        }
    } catch (...) {
        model->setNodes(std::move(nodes));
        throw;
    }
    model->setNodes(std::move(nodes));
}

} // namespace velmora
