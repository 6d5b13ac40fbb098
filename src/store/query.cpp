/*
 * Query runs one SQL text against the shared Database in one of two ways. A Statement-kind query
 * learns its named parameters from the engine the first time they are needed and keeps a value for
 * each through setParam. On open or execSQL it binds them all to its prepared statement and
 * refuses any left unset. open steps to the first row, and the field readers read the current row
 * until next reaches the end or close resets the statement. A Script-kind query takes no
 * parameters and cannot be opened; execSQL runs its statements one after another inside a single
 * transaction.
 */
#include "store/query.h"

#include "store/statement.h"

#include "common/paths.h"

#include <limits>

namespace velmora {

using detail::Bind;
using detail::ColumnValue;
using detail::StatementUse;
using detail::Step;

namespace {

// Lets unique_ptr finalize the statements that execScript prepares itself and does not cache.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

// Used only in error texts: once the colon is added, mid(1) gives the bare name whether the caller
// wrote AbookID or :AbookID.
QString WithColon(const QString& name) {
    return name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
}

} // namespace

// The lines are joined with newlines and also kept as UTF-8 bytes, so statement lookup and the
// script loop work on the same text without converting it again.
Query::Query(Database& database, QString componentName, const QStringList& sqlLines, Kind kind)
    : DataSet(database, std::move(componentName)), m_sql(sqlLines.join(QLatin1Char('\n'))),
      m_utf8(m_sql.toStdString()), m_kind(kind) {}

// SQLite numbers parameters from 1 and gives one index to every use of the same name, so m_params
// holds one entry per distinct name, in index order, with its prefix character kept. A nameless ?
// gets an empty name, which setParam can never match. A script learns no parameters.
void Query::learnParams() {
    if (m_paramsKnown) {
        return;
    }
    if (m_kind == Kind::Statement) {
        sqlite3_stmt* statement = database().statement(m_utf8);
        const int count = sqlite3_bind_parameter_count(statement);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(statement, i);
            m_params.push_back({QString::fromUtf8(name ? name : ""), SqlValue(), false});
        }
    }
    m_paramsKnown = true;
}

QStringList Query::paramNames() {
    learnParams();
    QStringList names;
    for (const Param& param : m_params) {
        names << param.name.mid(1);
    }
    return names;
}

void Query::setParam(const QString& name, const SqlValue& value) {
    learnParams();
    // Compared in place, without a copy of the name: the progress tick sets parameters three times a
    // second.
    const QStringView wanted =
        name.startsWith(QLatin1Char(':')) ? QStringView(name).sliced(1) : QStringView(name);
    for (Param& param : m_params) {
        // Parameter names match without regard to case, as the engine's ParamByName does.
        if (param.name.startsWith(QLatin1Char(':')) &&
            QStringView(param.name).sliced(1).compare(wanted, Qt::CaseInsensitive) == 0) {
            param.value = value;
            param.bound = true;
            return;
        }
    }
    throw Error(QStringLiteral("%1: Parameter '%2' not found").arg(this->name(), WithColon(name).mid(1)));
}

sqlite3_stmt* Query::prepareAndBind() {
    learnParams();
    sqlite3_stmt* statement = m_prepared.get(database());
    // The reset comes first, so a statement still holding rows from an earlier run starts over.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        const Param& param = m_params[i];
        if (!param.bound) {
            // A forgotten parameter would silently become NULL and match nothing; say so instead.
            throw Error(QStringLiteral("%1: No value for parameter '%2'").arg(name(), param.name.mid(1)));
        }
        // Entry i binds to index i + 1, matching the order learnParams read the parameters in;
        // values set in earlier calls stay bound.
        Bind(database(), statement, static_cast<int>(i) + 1, param.value);
    }
    return statement;
}

void Query::open() {
    if (m_kind == Kind::Script) {
        throw Error(QStringLiteral("%1: A script is executed, not opened").arg(name()));
    }
    close();
    sqlite3_stmt* statement = prepareAndBind();
    try {
        // If the first step fails, the statement is reset before the error passes on, and
        // m_statement stays null, so the query remains closed.
        m_eof = Step(database(), statement) != SQLITE_ROW;
    } catch (...) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        throw;
    }
    m_statement = statement;
}

void Query::next() {
    if (!m_statement || m_eof) {
        return;
    }
    // Reaching the end sets m_eof, after which fieldAt raises "No current record".
    m_eof = Step(database(), m_statement) != SQLITE_ROW;
}

SqlValue Query::field(const QString& column) const {
    return fieldAt(fieldIndex(column));
}

int Query::fieldIndex(const QString& column) const {
    if (!m_statement) {
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name()));
    }
    const int count = sqlite3_column_count(m_statement);
    // This is a linear, case-insensitive search on every call, so callers that read many rows look
    // the index up once.
    for (int i = 0; i < count; ++i) {
        if (column.compare(QString::fromUtf8(sqlite3_column_name(m_statement, i)), Qt::CaseInsensitive) ==
            0) {
            return i;
        }
    }
    throw Error(QStringLiteral("%1: Field '%2' not found").arg(name(), column));
}

SqlValue Query::fieldAt(int index) const {
    if (!m_statement) {
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name()));
    }
    if (m_eof) {
        throw Error(QStringLiteral("%1: No current record").arg(name()));
    }
    return ColumnValue(m_statement, index);
}

QString Query::textAt(int index) const {
    // Only a TEXT column on a current row takes the fast path, with its bytes decoded by
    // DecodeFileName; every other case goes through fieldAt, which raises on a closed or finished
    // query and converts other types.
    if (!m_statement || m_eof || sqlite3_column_type(m_statement, index) != SQLITE_TEXT) {
        return fieldAt(index).asString();
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    return DecodeFileName(QByteArrayView(text, sqlite3_column_bytes(m_statement, index)));
}

std::int32_t Query::int32At(int index) const {
    if (m_statement && !m_eof && sqlite3_column_type(m_statement, index) == SQLITE_INTEGER) {
        const sqlite3_int64 value = sqlite3_column_int64(m_statement, index);
        // A value outside 32 bits, such as 3000000000, skips the fast path and is left to
        // SqlValue's asInt32.
        if (value >= std::numeric_limits<std::int32_t>::min() &&
            value <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int32_t>(value);
        }
    }
    return fieldAt(index).asInt32();
}

void Query::close() noexcept {
    if (m_statement) {
        // Ends the read transaction the open SELECT held.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_statement = nullptr;
    }
    // m_eof is set even when there was no statement, so a closed query always reads as finished.
    m_eof = true;
}

int Query::execSQL() {
    // Closing first ends this query's open cursor, if any, before its statement is bound and run
    // again.
    close();
    if (m_kind == Kind::Script) {
        return execScript();
    }
    sqlite3_stmt* statement = prepareAndBind();
    StatementUse use(statement);
    // Any rows are stepped through and dropped, so the statement runs to completion.
    while (Step(database(), statement) == SQLITE_ROW) {
    }
    // sqlite3_changes keeps the count of the last writing statement: a SELECT changed nothing.
    return sqlite3_stmt_readonly(statement) ? 0 : sqlite3_changes(database().handle());
}

int Query::execScript() {
    // The script runs once in a program's life (the upgrade), so it is prepared statement by statement
    // rather than cached; one transaction makes it all or nothing.
    sqlite3* db = database().handle();
    if (!db) {
        throw Error(QStringLiteral("The database is not connected"));
    }
    Transaction transaction(database());
    const sqlite3_int64 before = sqlite3_total_changes64(db);
    // Each prepare sets tail just past the statement it read; the loop ends at the terminating
    // zero byte.
    const char* rest = m_utf8.c_str();
    while (*rest) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, rest, -1, &raw, &tail);
        std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
        if (rc != SQLITE_OK) {
            // A prepare error goes to the database's raise with the engine's result code.
            database().raise(rc);
        }
        rest = tail;
        if (!statement) {
            continue; // only blanks or a comment were left
        }
        // Parameters are refused because a script has nowhere to bind them from.
        if (sqlite3_bind_parameter_count(statement.get()) != 0) {
            throw Error(QStringLiteral("%1: A script takes no parameters").arg(name()));
        }
        while (Step(database(), statement.get()) == SQLITE_ROW) {
        }
    }
    transaction.commit();
    // The change in the connection's running total counts the rows changed by the whole script;
    // commit is reached only when every statement has run.
    return static_cast<int>(sqlite3_total_changes64(db) - before);
}

} // namespace velmora
