#pragma once

#include "common/error.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The database component of the data module: one connection to the library file, opened and closed
// through Connected, with the table and query components that work on it.
namespace velmora {

// A failure of SQLite, carrying sqlite3_errmsg (or our own words around it) and the extended result code.
class DatabaseError : public Error {
public:
    DatabaseError(QString message, int code) : Error(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

class Database;

// Base of the table and query components. A database that disconnects closes every one of them, as
// the engine's components do, so none keeps a statement of a closed connection.
class DataSet {
public:
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    const QString& name() const { return m_name; }
    Database& database() const { return m_database; }
    virtual bool active() const = 0;
    virtual void close() noexcept = 0;

protected:
    DataSet(Database& database, QString name);

private:
    Database& m_database;
    QString m_name;
};

// Closes a table or query when a scope ends, whatever way it ends.
class CloseGuard {
public:
    explicit CloseGuard(DataSet& dataSet) : m_dataSet(dataSet) {}
    ~CloseGuard() { m_dataSet.close(); }
    CloseGuard(const CloseGuard&) = delete;
    CloseGuard& operator=(const CloseGuard&) = delete;

private:
    DataSet& m_dataSet;
};

class Database {
public:
    static constexpr int BusyTimeoutMs = 5000;
    // The log is folded into the file (on the checkpointer's thread) once a commit leaves it this long.
    static constexpr int CheckpointPages = 1000;

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& fileName() const { return m_fileName; }
    // Only while disconnected; raises velmora::Error otherwise.
    void setFileName(const QString& fileName);

    bool connected() const { return m_db != nullptr; }
    void setConnected(bool value);

    // Opens the existing file (never creates one), checks that it is a library database, and switches
    // it to WAL with synchronous=NORMAL and a busy timeout; checkpoints then run on a thread of their
    // own. Raises DatabaseError with a message that names the file; the file is not written before it
    // has been recognised as ours. A library in a folder we may not write is refused with that reason
    // and the code SQLITE_READONLY_DIRECTORY.
    void connect();
    // Closes every table and query, then the connection; with WAL this folds the log into the file.
    void disconnect() noexcept;

    // Runs fixed statement text of the program (pragmas, transaction control); never text built from
    // input, which would bypass parameter binding.
    void execute(const char* sql);

    // For the components of the store, the tests and the benchmarks.
    sqlite3* handle() const { return m_db; }
    // A prepared statement kept for the connection's lifetime: the 300 ms tick prepares nothing.
    // Reset it after use (StatementUse in the store's sources does that).
    // Looked up without a copy of the text: the tick asks for its statements by literal.
    sqlite3_stmt* statement(std::string_view sql);
    // Names the statements held now: a new value whenever they are finalized, never used twice in
    // the process (StatementSlot relies on that).
    std::uint64_t statementEpoch() const { return m_statementEpoch; }
    [[noreturn]] void raise(int resultCode) const;
    bool inTransaction() const;
    // Changes on every connect, so that a transaction can tell its own connection from a later one.
    std::uint64_t connectionSerial() const { return m_connectionSerial; }

private:
    friend class DataSet;
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    void checkLibraryTables();
    void dropStatements();
    static int walCommitted(void* self, sqlite3* db, const char* name, int pages);

    class Checkpointer;

    QString m_fileName;
    sqlite3* m_db = nullptr;
    std::uint64_t m_connectionSerial = 0;
    std::unordered_map<std::string, StatementPtr, TextHash, std::equal_to<>> m_statements;
    std::uint64_t m_statementEpoch;
    std::vector<DataSet*> m_dataSets;
    std::unique_ptr<Checkpointer> m_checkpointer;
};

// One call site's statement of fixed text, kept after the first lookup for as long as the database
// holds it: the progress tick runs its statements three times a second, and finding them by their
// text (hashing and comparing a few hundred characters) was a good part of the cost.
class StatementSlot {
public:
    explicit StatementSlot(std::string_view sql) : m_sql(sql) {}
    sqlite3_stmt* get(Database& database);

private:
    std::string_view m_sql;
    const Database* m_database = nullptr;
    std::uint64_t m_epoch = 0;
    sqlite3_stmt* m_statement = nullptr;
};

// A batch of changes in one transaction: committed by commit(), rolled back when the scope is left
// without it. Nested use becomes a savepoint. The writing lock is taken at once (BEGIN IMMEDIATE), so
// a batch never fails half-way for a lock another connection took first.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database& m_database;
    std::uint64_t m_connectionSerial;
    bool m_nested;
    bool m_done = false;
};

} // namespace velmora
