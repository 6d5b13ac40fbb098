#include "store/database.h"

#include "common/paths.h"
#include "store/statement.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmora {

// --- DataSet -------------------------------------------------------------------------------------

DataSet::DataSet(Database& database, QString name) : m_database(database), m_name(std::move(name)) {
    m_database.m_dataSets.push_back(this);
}

DataSet::~DataSet() {
    auto& sets = m_database.m_dataSets;
    sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
}

// --- statement helpers -----------------------------------------------------------------------------

namespace detail {

void Bind(const Database& database, sqlite3_stmt* statement, int index, const SqlValue& value) {
    int rc = SQLITE_OK;
    switch (value.kind()) {
    case SqlValue::Kind::Null:
        rc = sqlite3_bind_null(statement, index);
        break;
    case SqlValue::Kind::Integer:
        rc = sqlite3_bind_int64(statement, index, value.asInt64());
        break;
    case SqlValue::Kind::Double:
        rc = sqlite3_bind_double(statement, index, value.asDouble());
        break;
    case SqlValue::Kind::Text: {
        // File paths may hold bytes that are not UTF-8: they go in as the very bytes of the name.
        const QByteArray utf8 = EncodeFileName(value.asString());
        rc = sqlite3_bind_text64(statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK) {
        database.raise(rc);
    }
}

SqlValue ColumnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
        return SqlValue();
    default: {
        // Text, and blobs read as text: the library holds no binary data.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        return SqlValue(DecodeFileName(QByteArrayView(text, size)));
    }
    }
}

int Step(const Database& database, sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        database.raise(rc);
    }
    return rc;
}

} // namespace detail

// --- Database --------------------------------------------------------------------------------------

namespace {

struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

constexpr std::array<const char*, 3> LibraryTables = {"GlobalParams", "Abooks", "Files"};

} // namespace

// Folds the log into the library file on a thread of its own, with a connection of its own, so that the
// fsyncs of a checkpoint never hold up the window's thread. The main connection asks for a run after a
// commit has grown the log past CheckpointPages; a PASSIVE checkpoint takes no lock that a writer waits for.
class Database::Checkpointer {
public:
    explicit Checkpointer(QByteArray path) : m_path(std::move(path)), m_thread([this] { run(); }) {}
    ~Checkpointer() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    void request() {
        {
            std::lock_guard lock(m_mutex);
            m_requested = true;
        }
        m_wake.notify_one();
    }

private:
    void run() {
        ConnectionPtr db;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_requested; });
            if (m_stop) {
                break;
            }
            m_requested = false;
            lock.unlock();
            if (!db) {
                sqlite3* raw = nullptr;
                const int rc = sqlite3_open_v2(m_path.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
                db.reset(raw);
                // A connection learns that the file is in WAL form only when it first reads it; until
                // then a checkpoint request is a no-op.
                if (rc != SQLITE_OK || sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr,
                                                    nullptr, nullptr) != SQLITE_OK) {
                    db.reset(); // the main connection's own close still folds the log
                }
            }
            if (db) {
                sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            lock.lock();
        }
    }

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stop = false;
    std::thread m_thread; // last: it starts running in the constructor
};

int Database::walCommitted(void* self, sqlite3*, const char*, int pages) {
    auto* database = static_cast<Database*>(self);
    if (pages >= CheckpointPages && database->m_checkpointer) {
        database->m_checkpointer->request();
    }
    return SQLITE_OK;
}

void Database::StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

namespace {

std::uint64_t NextStatementEpoch() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

} // namespace

Database::Database() : m_statementEpoch(NextStatementEpoch()) {}

void Database::dropStatements() {
    m_statements.clear();
    m_statementEpoch = NextStatementEpoch();
}

sqlite3_stmt* StatementSlot::get(Database& database) {
    if (m_statement == nullptr || m_database != &database || m_epoch != database.statementEpoch() ||
        !database.connected()) {
        m_statement = database.statement(m_sql);
        m_database = &database;
        m_epoch = database.statementEpoch();
    }
    return m_statement;
}

Database::~Database() {
    disconnect();
}

void Database::setFileName(const QString& fileName) {
    if (connected()) {
        throw Error(QStringLiteral("Cannot change the database file name while the database is connected"));
    }
    m_fileName = fileName;
}

void Database::setConnected(bool value) {
    if (value) {
        connect();
    } else {
        disconnect();
    }
}

void Database::connect() {
    if (connected()) {
        return;
    }
    // An absolute path can never be taken for a "file:" URI.
    const QString path = QFileInfo(m_fileName).absoluteFilePath();
    const auto fail = [&](const QString& reason, int code) -> DatabaseError {
        return DatabaseError(QStringLiteral("Couldn't open the library database %1: %2").arg(path, reason),
                             code);
    };

    // SQLite keeps its journal (the WAL log and its index, or a rollback journal alike) as files beside
    // the library; in a folder we may not write, no change could be stored safely. Say so, rather than
    // SQLite's "attempt to write a readonly database" about a file that may well be writable itself.
    const QString folder = QFileInfo(path).absolutePath();
    if (::faccessat(AT_FDCWD, EncodeFileName(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM)) {
        throw DatabaseError(QStringLiteral("Couldn't open the library database %1: its folder %2 cannot be "
                                           "written (%3), and the library keeps its journal beside it")
                                .arg(path, folder, FileErrorReason(errno)),
                            SQLITE_READONLY_DIRECTORY);
    }

    // No SQLITE_OPEN_CREATE: a missing library is an error, not a new empty file. The connection is
    // used on the user-interface thread alone (the checkpointer has one of its own), so SQLite need not
    // lock it around every call: reading a book of 50,000 files costs a quarter less.
    sqlite3* raw = nullptr;
    const QByteArray encodedPath = EncodeFileName(path);
    const int rc =
        sqlite3_open_v2(encodedPath.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    ConnectionPtr db(raw);
    if (rc != SQLITE_OK) {
        throw fail(QString::fromUtf8(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)), rc);
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), BusyTimeoutMs);

    m_db = db.get();
    try {
        // Recognise the file before anything writes to it: switching to WAL rewrites the header, and a
        // zero-length file would even become an empty database.
        checkLibraryTables();
        // WAL: a commit is an append to the log, and synchronous=NORMAL leaves the fsync to the
        // checkpoint. A killed process loses nothing committed; a power cut at most the last commits.
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=NORMAL");
        // Checkpoints run on the checkpointer's thread, never inside a commit of ours.
        execute("PRAGMA wal_autocheckpoint=0");
        m_checkpointer = std::make_unique<Checkpointer>(encodedPath);
        sqlite3_wal_hook(m_db, &Database::walCommitted, this);
        // Foreign keys stay unenforced (SQLite's default), as the library's editing code keeps the
        // references itself and deletes in the right order.
    } catch (const DatabaseError& e) {
        m_checkpointer.reset();
        dropStatements();
        m_db = nullptr;
        throw fail(e.message(), e.code());
    } catch (const Error& e) {
        m_checkpointer.reset();
        dropStatements();
        m_db = nullptr;
        throw fail(e.message(), SQLITE_ERROR);
    }
    db.release();
    ++m_connectionSerial;
}

void Database::checkLibraryTables() {
    sqlite3_stmt* statement =
        this->statement("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    for (const char* table : LibraryTables) {
        detail::StatementUse use(statement);
        detail::Bind(*this, statement, 1, SqlValue(table));
        if (detail::Step(*this, statement) != SQLITE_ROW) {
            throw Error(QStringLiteral("it is not a library database (it has no table %1)").arg(table));
        }
    }
}

void Database::disconnect() noexcept {
    if (!connected()) {
        return;
    }
    for (DataSet* dataSet : m_dataSets) {
        dataSet->close();
    }
    dropStatements();
    // The checkpointer's connection goes first, so that ours is the last one and its close folds the
    // log into the file and deletes it.
    m_checkpointer.reset();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void Database::execute(const char* sql) {
    if (!connected()) {
        throw Error(QStringLiteral("The database is not connected"));
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        throw DatabaseError(text, sqlite3_extended_errcode(m_db));
    }
}

sqlite3_stmt* Database::statement(std::string_view sql) {
    if (!connected()) {
        throw Error(QStringLiteral("The database is not connected"));
    }
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    StatementPtr prepared(raw);
    if (rc != SQLITE_OK) {
        raise(rc);
    }
    if (!prepared) {
        throw Error(QStringLiteral("Empty SQL statement"));
    }
    sqlite3_stmt* result = prepared.get();
    m_statements.emplace(std::string(sql), std::move(prepared));
    return result;
}

void Database::raise(int resultCode) const {
    if (m_db) {
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db)), sqlite3_extended_errcode(m_db));
    }
    throw DatabaseError(QString::fromUtf8(sqlite3_errstr(resultCode)), resultCode);
}

bool Database::inTransaction() const {
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

// --- Transaction -----------------------------------------------------------------------------------

namespace {

// The progress tick begins and commits a batch three times a second: the two statements are kept
// prepared instead of being parsed again each time.
void RunPrepared(Database& database, StatementSlot& slot) {
    sqlite3_stmt* statement = slot.get(database);
    detail::StatementUse use(statement);
    detail::Step(database, statement);
}

} // namespace

Transaction::Transaction(Database& database)
    : m_database(database), m_connectionSerial(database.connectionSerial()),
      m_nested(database.inTransaction()) {
    static thread_local StatementSlot begin("BEGIN IMMEDIATE");
    static thread_local StatementSlot savepoint("SAVEPOINT velmora_batch");
    RunPrepared(m_database, m_nested ? savepoint : begin);
}

Transaction::~Transaction() {
    if (m_done || !m_database.connected() || m_database.connectionSerial() != m_connectionSerial) {
        return;
    }
    try {
        if (m_nested) {
            m_database.execute("ROLLBACK TO velmora_batch; RELEASE velmora_batch");
        } else if (m_database.inTransaction()) {
            m_database.execute("ROLLBACK");
        }
    } catch (const Error&) {
        // Nothing sensible is left to do in a destructor: SQLite has already rolled back whatever a
        // failed rollback leaves behind when the connection closes.
    }
}

void Transaction::commit() {
    if (m_done) {
        return;
    }
    if (!m_database.connected() || m_database.connectionSerial() != m_connectionSerial) {
        throw Error(QStringLiteral("The transaction's connection has been closed"));
    }
    static thread_local StatementSlot commit("COMMIT");
    static thread_local StatementSlot release("RELEASE velmora_batch");
    RunPrepared(m_database, m_nested ? release : commit);
    m_done = true;
}

} // namespace velmora
