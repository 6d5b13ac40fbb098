/*
 * Keeps one current row of a named SQLite table in memory and moves it through the states
 * Inactive, Browse, Edit and Insert. open reads the column names, and every later SQL text is
 * built from them. locate finds a rowid and readRow loads that row into m_values; setField changes
 * m_values and flags m_modified. post turns the flagged columns into one INSERT or UPDATE and
 * reads the row back. Each statement comes from database().statement and is held by a
 * StatementUse, so it is reset and its bindings are dropped when the step ends or raises.
 */
#include "store/table.h"

#include "store/statement.h"

namespace velmora {

using detail::Bind;
using detail::ColumnValue;
using detail::StatementUse;
using detail::Step;

Table::Table(Database& database, QString componentName, QString tableName)
    : DataSet(database, std::move(componentName)), m_tableName(std::move(tableName)) {}

// Doubles any embedded quote, so the name a"b becomes "a""b", and returns UTF-8 for the SQL text.
std::string Table::quoted(const QString& identifier) const {
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return ('"' + text + '"').toStdString();
}

void Table::open() {
    // A second open keeps the columns and the current row as they are.
    if (active()) {
        return;
    }
    // The table name is bound, not spliced into the text, so an unknown table simply gives no
    // rows.
    sqlite3_stmt* statement = database().statement("SELECT name FROM pragma_table_info(?1)");
    StatementUse use(statement);
    Bind(database(), statement, 1, SqlValue(m_tableName));
    QStringList columns;
    while (Step(database(), statement) == SQLITE_ROW) {
        columns << ColumnValue(statement, 0).asString();
    }
    if (columns.isEmpty()) {
        throw DatabaseError(QStringLiteral("no such table: %1").arg(m_tableName), SQLITE_ERROR);
    }
    // The members are set only after that check, so a failed open leaves the table inactive.
    m_columns = columns;
    // rowid comes first, so column i of m_columns is result column i + 1 in readRow.
    m_selectList = "rowid";
    for (const QString& column : std::as_const(m_columns)) {
        m_selectList += ", " + quoted(column);
    }
    m_values.assign(static_cast<std::size_t>(m_columns.size()), SqlValue());
    m_modified.assign(m_values.size(), false);
    m_hasRecord = false;
    m_state = State::Browse;
}

void Table::close() noexcept {
    // The columns and the select list are kept; the next open reads them afresh.
    m_state = State::Inactive;
    m_hasRecord = false;
    m_values.clear();
    m_modified.clear();
}

int Table::columnIndex(const QString& column) const {
    // Field names match without regard to case, as SQL identifiers do.
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    throw Error(QStringLiteral("%1: Field '%2' not found").arg(name(), column));
}

void Table::requireState(State wanted, const char* operation) const {
    if (m_state == wanted) {
        return;
    }
    if (m_state == State::Inactive) {
        throw Error(QStringLiteral("%1: Cannot %2 a closed table").arg(name(), QLatin1String(operation)));
    }
    throw Error(
        QStringLiteral("%1: Cannot %2 in this state of the table").arg(name(), QLatin1String(operation)));
}

void Table::readRow(std::int64_t rowid) {
    sqlite3_stmt* statement =
        database().statement("SELECT " + m_selectList + " FROM " + quoted(m_tableName) + " WHERE rowid = ?1");
    StatementUse use(statement);
    Bind(database(), statement, 1, SqlValue(rowid));
    // A row that no longer exists leaves no current record and all columns NULL, while m_rowid
    // keeps the old key.
    m_modified.assign(m_values.size(), false);
    if (Step(database(), statement) != SQLITE_ROW) {
        m_hasRecord = false;
        m_values.assign(m_values.size(), SqlValue());
        return;
    }
    m_rowid = sqlite3_column_int64(statement, 0);
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        m_values[i] = ColumnValue(statement, static_cast<int>(i) + 1);
    }
    m_hasRecord = true;
}

bool Table::locate(const QString& column, const SqlValue& value) {
    requireState(State::Browse, "locate");
    const int index = columnIndex(column);
    // IS rather than =, so that locating NULL finds a NULL; BINARY collation keeps it case-sensitive.
    sqlite3_stmt* statement =
        database().statement("SELECT rowid FROM " + quoted(m_tableName) + " WHERE " +
                             quoted(m_columns[index]) + " IS ?1 ORDER BY rowid LIMIT 1");
    std::int64_t rowid = 0;
    {
        StatementUse use(statement);
        Bind(database(), statement, 1, value);
        if (Step(database(), statement) != SQLITE_ROW) {
            return false;
        }
        rowid = sqlite3_column_int64(statement, 0);
    }
    readRow(rowid);
    return m_hasRecord;
}

SqlValue Table::field(const QString& column) const {
    if (m_state == State::Inactive) {
        // Only a closed table is refused here; in Edit and Insert the unposted values are
        // returned.
        requireState(State::Browse, "read a field of");
    }
    const int index = columnIndex(column);
    if (!hasRecord()) {
        throw Error(QStringLiteral("%1: No current record").arg(name()));
    }
    return m_values[static_cast<std::size_t>(index)];
}

void Table::setField(const QString& column, const SqlValue& value) {
    if (m_state != State::Edit && m_state != State::Insert) {
        throw Error(QStringLiteral("%1: Table is not in edit or insert mode").arg(name()));
    }
    const auto index = static_cast<std::size_t>(columnIndex(column));
    m_values[index] = value;
    // The flag is set even when the value is unchanged, so post writes the column anyway.
    m_modified[index] = true;
}

void Table::append() {
    requireState(State::Browse, "append to");
    // m_hasRecord and m_rowid are kept, so cancel can return to the row that was current before
    // the append.
    m_values.assign(m_values.size(), SqlValue());
    m_modified.assign(m_values.size(), false);
    m_state = State::Insert;
}

void Table::edit() {
    requireState(State::Browse, "edit");
    if (!m_hasRecord) {
        throw Error(QStringLiteral("%1: No current record").arg(name()));
    }
    m_state = State::Edit;
}

void Table::post() {
    if (m_state != State::Edit && m_state != State::Insert) {
        throw Error(QStringLiteral("%1: Table is not in edit or insert mode").arg(name()));
    }
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < m_modified.size(); ++i) {
        if (m_modified[i]) {
            changed.push_back(i);
        }
    }

    if (m_state == State::Insert) {
        std::string sql = "INSERT INTO " + quoted(m_tableName);
        if (changed.empty()) {
            sql += " DEFAULT VALUES";
        } else {
            std::string names;
            std::string values;
            // Placeholders are numbered in the order of changed, matching the binds below. With
            // the third and sixth columns set, say C and F, the text is INSERT INTO "T" ("C", "F")
            // VALUES (?1, ?2).
            for (std::size_t n = 0; n < changed.size(); ++n) {
                names += (n ? ", " : "") + quoted(m_columns[static_cast<qsizetype>(changed[n])]);
                values += (n ? ", ?" : "?") + std::to_string(n + 1);
            }
            sql += " (" + names + ") VALUES (" + values + ")";
        }
        sqlite3_stmt* statement = database().statement(sql);
        {
            StatementUse use(statement);
            for (std::size_t n = 0; n < changed.size(); ++n) {
                Bind(database(), statement, static_cast<int>(n) + 1, m_values[changed[n]]);
            }
            Step(database(), statement);
        }
        // The state changes only after the step, so if Step raises, the row stays in Insert with
        // its values.
        m_state = State::Browse;
        readRow(sqlite3_last_insert_rowid(database().handle()));
        return;
    }

    if (!changed.empty()) {
        std::string sql = "UPDATE " + quoted(m_tableName) + " SET ";
        for (std::size_t n = 0; n < changed.size(); ++n) {
            sql += (n ? ", " : "") + quoted(m_columns[static_cast<qsizetype>(changed[n])]) + " = ?" +
                   std::to_string(n + 1);
        }
        // The rowid takes the number after the last column: two changed columns A and B give SET
        // "A" = ?1, "B" = ?2 WHERE rowid = ?3.
        sql += " WHERE rowid = ?" + std::to_string(changed.size() + 1);
        sqlite3_stmt* statement = database().statement(sql);
        StatementUse use(statement);
        for (std::size_t n = 0; n < changed.size(); ++n) {
            Bind(database(), statement, static_cast<int>(n) + 1, m_values[changed[n]]);
        }
        Bind(database(), statement, static_cast<int>(changed.size()) + 1, SqlValue(m_rowid));
        Step(database(), statement);
        // If no row changed, the rowid no longer exists; the table then stays in Edit.
        if (sqlite3_changes(database().handle()) == 0) {
            throw Error(QStringLiteral("%1: Record not found or deleted meanwhile").arg(name()));
        }
    }
    // With no changed column, nothing is written and the row is simply read again.
    m_state = State::Browse;
    readRow(m_rowid);
}

void Table::cancel() {
    if (m_state != State::Edit && m_state != State::Insert) {
        return;
    }
    m_state = State::Browse;
    // After an append, this rereads the row that was current before it; if there was none, the
    // columns go back to NULL.
    if (m_hasRecord) {
        readRow(m_rowid);
    } else {
        m_values.assign(m_values.size(), SqlValue());
        m_modified.assign(m_values.size(), false);
    }
}

void Table::deleteRecord() {
    requireState(State::Browse, "delete from");
    if (!m_hasRecord) {
        throw Error(QStringLiteral("%1: No current record").arg(name()));
    }
    sqlite3_stmt* statement =
        database().statement("DELETE FROM " + quoted(m_tableName) + " WHERE rowid = ?1");
    StatementUse use(statement);
    Bind(database(), statement, 1, SqlValue(m_rowid));
    Step(database(), statement);
    // With m_hasRecord false, field, edit and deleteRecord raise until locate or append provides a
    // row.
    m_hasRecord = false;
    m_values.assign(m_values.size(), SqlValue());
}

} // namespace velmora
