#pragma once

// The main window's test bench, shared by the window's test programs: a temporary home of its own for
// every test function, a library built through the data module, preferences written to the settings
// file, the window started as the program starts it, and everything torn down again.
//
//   class TestX : public QObject {
//       Q_OBJECT
//       velmora::test::WindowFixture w;
//   private slots:
//       void init() { w.SetUp(); }
//       void cleanup() { w.TearDown(); }
//       void playsFromStoredPosition() {
//           const auto id = w.AddBook({.name = "Dune", .files = {Fixture("tone_cbr_44100_2.mp3")},
//                                      .currentFile = 0, .posMs = 1500});
//           w.SetLastAbook(id);
//           QVERIFY(w.Start());
//           w.action("actPlayPause")->trigger();
//           QTRY_COMPARE(velmora::PlaybackState, velmora::psPlaying);   // the engine runs in real time
//       }
//   };
//
// Every message box, input query and file dialog is answered by the fixture's DialogAnswerer (queue
// answers with answerer(), read what was asked with Asked()); nothing modal is ever shown.

#include "app/program.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "testhome.h"
#include "ui/kit/dialogseam.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVariant>
#include <cstdio>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace velmora::test {

// A generated audio fixture by its file name ("tone_cbr_44100_2.mp3", "text.mp3", ...).
inline QString Fixture(const QString& name) {
    return QStringLiteral(VELMORA_FIXTURE_DIR) + QLatin1Char('/') + name;
}

// An empty file below root, its folders made as needed; returns its full path.
inline QString MakeFile(const QString& root, const QString& relative) {
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot create %s", qPrintable(path));
    }
    return path;
}

// A copy of an audio fixture in folder under a name given as bytes, which need not be UTF-8
// ("02 Kapitel \xFCber.mp3" from an old archive); returns its path as the program names it.
inline QString CopyFixtureAs(const QString& fixture, const QString& folder, const QByteArray& name) {
    QDir().mkpath(folder);
    const QString staged = folder + QStringLiteral("/.staged");
    const QByteArray target = EncodeFileName(folder) + '/' + name;
    if (!QFile::copy(Fixture(fixture), staged) ||
        ::rename(QFile::encodeName(staged).constData(), target.constData()) != 0) {
        qFatal("cannot copy %s", qPrintable(fixture));
    }
    return DecodeFileName(target);
}

// The offscreen platform's one screen is 800 pixels wide, too narrow for a maximised window to be wider
// than a normal one. A test program that needs a desktop-sized screen (1920 x 1200) calls this in its
// main() before the application exists; folder must outlive the application. Other platforms stay as
// they are.
inline void UseDesktopSizedScreen(const QString& folder) {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        return;
    }
    const QString path = folder + QStringLiteral("/screen.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "Desk", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0) {
        qFatal("cannot write the screen configuration");
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

// main() for a test program that needs the desktop-sized screen: as QTEST_MAIN, with
// UseDesktopSizedScreen before the application exists.
#define VELMORA_DESKTOP_TEST_MAIN(TestClass)                                                                 \
    int main(int argc, char** argv) {                                                                        \
        QTemporaryDir config;                                                                                \
        velmora::test::UseDesktopSizedScreen(config.path());                                                 \
        QApplication app(argc, argv);                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

// One book of the library as a test wants it.
struct BookSpec {
    QString name = QStringLiteral("Book"); // ignored for the untitled book
    QStringList files{};                   // full paths, in list order
    std::int32_t volume = 100;
    double tempo = 1.0;
    double pitch = 0.0;
    double rate = 1.0;
    int currentFile = -1; // index into files; -1: the book has no current file
    std::int64_t posMs = 0;
    std::int64_t timePlayed = 0;
};

class WindowFixture {
public:
    WindowFixture() = default;
    ~WindowFixture() { TearDown(); }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // A fresh home with the empty library and default preferences (FirstRun off, so that nothing is
    // imported at start). Call from init().
    void SetUp() {
        TearDown();
        m_home = std::make_unique<TestHome>();
        m_answerer = std::make_unique<DialogAnswerer>();
        m_audioDriver = qgetenv("SDL_AUDIODRIVER");
        PlaybackState = psStopped;
        SetPreference(QStringLiteral("FirstRun"), 0);
    }

    // Shuts the window down, forgets the data module, the transport state and the home. Call from
    // cleanup(); safe to call twice.
    void TearDown() {
        Stop();
        m_program.ClearStartupSteps();
        if (m_home) {
            if (m_audioDriver.isEmpty()) {
                qunsetenv("SDL_AUDIODRIVER");
            } else {
                qputenv("SDL_AUDIODRIVER", m_audioDriver);
            }
        }
        StartupVersionChecks() = {&CheckDecoderLibraryVersion, &CheckTempoLibraryVersion};
        m_answerer.reset();
        m_home.reset();
    }

    // Starts as the program does (Program::Start), then shows the window. False when the start failed
    // (the window is then not shown; the box is in Asked()).
    bool Start() {
        const bool started = m_program.Start();
        if (started) {
            m_program.window()->show();
            if (!QTest::qWaitForWindowExposed(m_program.window())) {
                qWarning("the main window was not exposed");
            }
        }
        return started;
    }

    // Ends as the program does: FormDestroy, the window, then the data module. The stream state goes
    // back to "stopped", as in a new process.
    void Stop() {
        m_program.Stop();
        PlaybackState = psStopped;
    }

    bool Restart() {
        Stop();
        return Start();
    }

    // The program the fixture starts, for what a test adds to its start.
    Program& program() { return m_program; }
    bool Running() const { return m_program.window() != nullptr; }
    TfmMain& fm() const { return *m_program.window(); }
    // The running window's transport state.
    TransportState& state() const { return fm().state(); }
    TransportPanel& panel() const { return *fm().spControls; }
    QAction* action(const QString& name) const { return fm().action(name); }
    DialogAnswerer& answerer() const { return *m_answerer; }
    const QList<DialogRequest>& Asked() const { return m_answerer->Asked(); }
    const TestHome& home() const { return *m_home; }

    // --- The library, through the data module (before Start, or while the window runs). ---

    // A new book with its files; returns its AbookID.
    std::int32_t AddBook(const BookSpec& spec) {
        Table& books = Dm().acrtblAbooks;
        std::int32_t id = 0;
        {
            CloseGuard guard(books);
            books.open();
            books.append();
            books.setField(QStringLiteral("AbookName"), spec.name);
            WriteSettings(books, spec);
            books.post();
            id = books.field(QStringLiteral("AbookID")).asInt32();
        }
        AddFilesAndCurrent(id, spec);
        return id;
    }

    // The untitled book (1) gets the settings and files of spec (its name stays).
    void FillUntitledBook(const BookSpec& spec) {
        Table& books = Dm().acrtblAbooks;
        {
            CloseGuard guard(books);
            books.open();
            if (!books.locate(QStringLiteral("AbookID"), UntitledAbookID)) {
                qFatal("the library has no untitled book");
            }
            books.edit();
            WriteSettings(books, spec);
            books.post();
        }
        AddFilesAndCurrent(UntitledAbookID, spec);
    }

    // Appends a file to a book's list; returns its FileID.
    std::int32_t AddFile(std::int32_t abookId, const QString& path) {
        const auto ordIdx = static_cast<std::int32_t>(FileIDs(abookId).size());
        Table& files = Dm().acrtblFiles;
        CloseGuard guard(files);
        files.open();
        files.append();
        files.setField(QStringLiteral("FilePath"), path);
        files.setField(QStringLiteral("FileAbookID"), abookId);
        files.setField(QStringLiteral("FileOrdIdx"), ordIdx);
        files.post();
        return files.field(QStringLiteral("FileID")).asInt32();
    }

    // The book's files in list order.
    QList<std::int32_t> FileIDs(std::int32_t abookId) {
        QList<std::int32_t> ids;
        Query& query = Dm().acrqFilesOfBook;
        CloseGuard guard(query);
        query.setParam(QStringLiteral("AbookID"), abookId);
        query.open();
        for (; !query.eof(); query.next()) {
            ids.append(query.field(QStringLiteral("FileID")).asInt32());
        }
        return ids;
    }

    // The book's current file and position as stored (the columns AbookFileID and AbookPos).
    void SetCurrentFile(std::int32_t abookId, std::int32_t fileId, std::int64_t posMs) {
        Query& file = Dm().acrqUpdateCurFileOfBook;
        file.setParam(QStringLiteral("FileID"), fileId);
        file.setParam(QStringLiteral("AbookID"), abookId);
        file.execSQL();
        Query& pos = Dm().acrqUpdateBookPos;
        pos.setParam(QStringLiteral("Pos"), posMs);
        pos.setParam(QStringLiteral("AbookID"), abookId);
        pos.execSQL();
    }

    void SetLastAbook(std::int32_t abookId) {
        Query& last = Dm().acrqUpdateLastAbook;
        last.setParam(QStringLiteral("AbookID"), abookId);
        last.execSQL();
    }

    // A preference in the settings file; read at the next Start.
    void SetPreference(const QString& key, std::int32_t value) {
        IniFile(GetIniPath()).writeInteger(QString::fromLatin1(PreferencesSection), key, value);
    }

    QString DatabasePath() const { return GetDatabasePath(); }

    // --- Reading the database file with a connection of our own, independent of the store. ---

    // Every row of a query, its columns as text ("NULL" for NULL) joined with "|". Values for "?"
    // placeholders come from params.
    QStringList DbRows(const QString& sql, const QVariantList& params = {}) const {
        sqlite3* raw = nullptr;
        const QByteArray path = QFile::encodeName(GetDatabasePath());
        if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(raw);
            qFatal("cannot open %s", path.constData());
        }
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
        sqlite3_busy_timeout(raw, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            qFatal("cannot prepare %s: %s", qPrintable(sql), sqlite3_errmsg(raw));
        }
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, &sqlite3_finalize);
        for (int i = 0; i < params.size(); ++i) {
            const QVariant& value = params.at(i);
            if (value.typeId() == QMetaType::QString) {
                const QByteArray text = value.toString().toUtf8();
                sqlite3_bind_text(statement, i + 1, text.constData(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            } else if (value.typeId() == QMetaType::Double) {
                sqlite3_bind_double(statement, i + 1, value.toDouble());
            } else {
                sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            }
        }
        QStringList rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                columns << (sqlite3_column_type(statement, c) == SQLITE_NULL
                                ? QStringLiteral("NULL")
                                : QString::fromUtf8(
                                      reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
            }
            rows << columns.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The first row of DbRows, or "<no row>".
    QString DbValue(const QString& sql, const QVariantList& params = {}) const {
        const QStringList rows = DbRows(sql, params);
        return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first();
    }

    // One column of a book's row, as text ("NULL" for NULL).
    QString BookField(std::int32_t abookId, const QString& column) const {
        // Column names cannot be bound; the tests pass names of their own.
        return DbValue(QStringLiteral("SELECT \"%1\" FROM Abooks WHERE AbookID = ?").arg(column), {abookId});
    }

    // Runs statements on a writable connection of our own (a test's triggers or tables, say).
    void DbExec(const QString& sql) const {
        sqlite3* raw = nullptr;
        const QByteArray path = QFile::encodeName(GetDatabasePath());
        if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(raw);
            qFatal("cannot open %s", path.constData());
        }
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
        sqlite3_busy_timeout(raw, 5000);
        char* error = nullptr;
        if (sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error);
            sqlite3_free(error);
            qFatal("cannot run %s: %s", qPrintable(sql), qPrintable(message));
        }
    }

    // --- The file list's order and the writes to Files. ---

    // The FileIDs of the file list's entries, in list order.
    QList<std::int32_t> ListFileIDs() const {
        QList<std::int32_t> ids;
        for (const TFileNodeData& node : fm().fileListModel()->nodes()) {
            ids.append(node.FileID);
        }
        return ids;
    }

    // Empty when the order invariant holds for the current book: entry n has FileOrdIdx n in its
    // record and in its row, and the book has no row without an entry. Otherwise what is wrong.
    QString FileOrderProblem() const {
        const QVector<TFileNodeData>& nodes = fm().fileListModel()->nodes();
        QStringList expected;
        for (int place = 0; place < nodes.size(); ++place) {
            if (nodes.at(place).FileOrdIdx != place) {
                return QStringLiteral("record at place %1 has FileOrdIdx %2")
                    .arg(place)
                    .arg(nodes.at(place).FileOrdIdx);
            }
            expected << QStringLiteral("%1|%2").arg(nodes.at(place).FileID).arg(place);
        }
        const QStringList rows = DbRows(
            QStringLiteral(
                "SELECT FileID, FileOrdIdx FROM Files WHERE FileAbookID = ? ORDER BY FileOrdIdx, FileID"),
            {state().Player.CurAbookID});
        if (rows != expected) {
            return QStringLiteral("rows %1, entries %2")
                .arg(rows.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        }
        return {};
    }

    // From now on every Files row inserted, updated or deleted is counted (triggers in the library
    // file); FileWrites("insert" / "update" / "delete") reads the counts since.
    void CountFileWrites() const {
        DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS test_file_writes(kind TEXT);"
                              "DELETE FROM test_file_writes;"
                              "CREATE TRIGGER IF NOT EXISTS test_fw_insert AFTER INSERT ON Files BEGIN "
                              "INSERT INTO test_file_writes VALUES ('insert'); END;"
                              "CREATE TRIGGER IF NOT EXISTS test_fw_update AFTER UPDATE ON Files BEGIN "
                              "INSERT INTO test_file_writes VALUES ('update'); END;"
                              "CREATE TRIGGER IF NOT EXISTS test_fw_delete AFTER DELETE ON Files BEGIN "
                              "INSERT INTO test_file_writes VALUES ('delete'); END;"
                              "CREATE TRIGGER IF NOT EXISTS test_fw_moved AFTER UPDATE ON Files "
                              "WHEN OLD.FileOrdIdx IS NOT NEW.FileOrdIdx BEGIN "
                              "INSERT INTO test_file_writes VALUES ('moved'); END;"));
    }
    // How many entries of the file list that were already in before (FileIDs in list order, as
    // ListFileIDs gave them) stand at another place now: the rows a renumbering has to rewrite.
    int MovedSince(const QList<std::int32_t>& before) const {
        const QList<std::int32_t> now = ListFileIDs();
        int moved = 0;
        for (qsizetype place = 0; place < now.size(); ++place) {
            const qsizetype was = before.indexOf(now.at(place));
            moved += was >= 0 && was != place ? 1 : 0;
        }
        return moved;
    }
    int FileWrites(const QString& kind) const {
        return DbValue(QStringLiteral("SELECT COUNT(*) FROM test_file_writes WHERE kind = ?"), {kind})
            .toInt();
    }

    // The untitled book with these files, the window started on it.
    void StartWith(const QStringList& files, int currentFile = -1) {
        FillUntitledBook({.files = files, .currentFile = currentFile});
        QVERIFY(Start());
    }

    // Selects exactly these places of the file list.
    void SelectFiles(const QList<int>& places) const {
        QItemSelectionModel* selection = fm().vstFileList->selectionModel();
        selection->clearSelection();
        for (const int place : places) {
            selection->select(fm().fileListModel()->index(place),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The file list's selected places, as the editor sees them.
    QList<int> SelectedPlaces() const {
        QList<int> places;
        for (const int place : fm().fileListEditor().SelectedPlaces()) {
            places << place;
        }
        return places;
    }

    // The paths of the file list's entries, in list order.
    QStringList ListPaths() const {
        QStringList paths;
        for (const TFileNodeData& node : fm().fileListModel()->nodes()) {
            paths << node.FilePath;
        }
        return paths;
    }

    // A folder of the test's own in the home (not made).
    QString HomeDir(const QString& name) const { return m_home->root() + QLatin1Char('/') + name; }

    // --- The two lists as they are shown. ---

    static QStringList ListTexts(const QTreeView* list) {
        QStringList texts;
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            texts << model->index(row, 0).data(Qt::DisplayRole).toString();
        }
        return texts;
    }

    // The texts of the rows drawn in bold.
    static QStringList BoldTexts(const QTreeView* list) {
        QStringList texts;
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QVariant font = index.data(Qt::FontRole);
            if (font.isValid() && font.value<QFont>().bold()) {
                texts << index.data(Qt::DisplayRole).toString();
            }
        }
        return texts;
    }

    // Pumps events until condition holds (true) or timeoutMs passed (false): the engine plays in real
    // time, so what it does shows only after a while. In a test, QTRY_VERIFY and QTRY_COMPARE do the same.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    // --- Playing, as the transport tests drive it. ---

    // Play/Pause, then waits until the start detection has seen the channel playing.
    bool PlayAndWait() {
        action(QStringLiteral("actPlayPause"))->trigger();
        return WaitFor([] { return PlaybackState == psPlaying; });
    }

    // Brings the player from stopped into "stopped", "playing" or "paused".
    bool EnterState(const QString& state) {
        if (state == QLatin1String("stopped")) {
            return PlaybackState == psStopped;
        }
        if (!PlayAndWait()) {
            return false;
        }
        if (state == QLatin1String("paused")) {
            action(QStringLiteral("actPlayPause"))->trigger();
            return PlaybackState == psPaused;
        }
        return true;
    }

    // Whether any deferred command is still waiting for the stream.
    bool AnyFlagSet() const {
        return state().Pending.PrevRequested || state().Pending.NextRequested ||
               state().Pending.PlayIndexRequested || state().Pending.SwitchAbookRequested ||
               state().Pending.CreateNewRequested || state().Pending.DeleteAbookRequested ||
               state().Pending.ImportRequested || state().Pending.PlayFilesRequested ||
               state().Pending.StopRequested;
    }

    // The position slider, Back, Forward and Skip Commercials: all enabled, or all disabled.
    void CheckSeekControls(bool enabled) const {
        QCOMPARE(panel().ssTrackPos->isEnabled(), enabled);
        QCOMPARE(action(QStringLiteral("miBack"))->isEnabled(), enabled);
        QCOMPARE(action(QStringLiteral("miForward"))->isEnabled(), enabled);
        QCOMPARE(action(QStringLiteral("miSkipCommercials"))->isEnabled(), enabled);
    }

private:
    // The data module the helpers work through: the running program's, or one of our own before Start.
    TdmMain& Dm() {
        if (!dmMain) {
            dmMain = std::make_unique<TdmMain>();
        }
        if (!dmMain->acrdbMain.connected()) {
            dmMain->acrdbMain.setConnected(true);
        }
        return *dmMain;
    }

    static void WriteSettings(Table& books, const BookSpec& spec) {
        books.setField(QStringLiteral("AbookVolume"), spec.volume);
        books.setField(QStringLiteral("AbookPlaybackRate"), spec.rate);
        books.setField(QStringLiteral("AbookTempoScaling"), spec.tempo);
        books.setField(QStringLiteral("AbookPitchShifting"), spec.pitch);
        books.setField(QStringLiteral("AbookTimePlayed"), spec.timePlayed);
    }

    void AddFilesAndCurrent(std::int32_t abookId, const BookSpec& spec) {
        QList<std::int32_t> ids;
        for (const QString& path : spec.files) {
            ids.append(AddFile(abookId, path));
        }
        if (spec.currentFile >= 0) {
            SetCurrentFile(abookId, ids.at(spec.currentFile), spec.posMs);
        }
    }

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<DialogAnswerer> m_answerer;
    Program m_program;
    QByteArray m_audioDriver;
};

} // namespace velmora::test
