#pragma once

#include "store/database.h"
#include "store/sqlvalue.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

// A table component: one table of the library opened by name, with one current row that is found by an
// exact one-column lookup, read and written by column name, appended, edited, posted and deleted.
//
//   CloseGuard guard(tbl);
//   tbl.open();
//   if (tbl.locate("AbookID", id)) { tbl.edit(); tbl.setField("AbookName", name); tbl.post(); }
//
// Column names are checked against the columns the table really has (read when it opens) and only
// those names reach the SQL text; every value is bound as a parameter.
namespace velmora {

class Table : public DataSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Table(Database& database, QString componentName, QString tableName);

    const QString& tableName() const { return m_tableName; }
    State state() const { return m_state; }
    bool active() const override { return m_state != State::Inactive; }
    // The table's columns in their order, as read when it was opened.
    const QStringList& columns() const { return m_columns; }

    void open();
    // Leaves any unposted edit or append unsaved, as closing a table does.
    void close() noexcept override;

    // Makes the first row (in the table's order) whose column equals value exactly the current row:
    // whole value, case-sensitive. Returns false and keeps the current row when there is none.
    bool locate(const QString& column, const SqlValue& value);
    bool hasRecord() const { return m_hasRecord || m_state == State::Insert; }

    // Reads a column of the current row (or of the row being appended).
    SqlValue field(const QString& column) const;
    // Only while editing or appending; the value is stored by post().
    void setField(const QString& column, const SqlValue& value);

    // Starts a new row with every column NULL; columns left unset get their defaults when posted.
    void append();
    void edit();
    // Stores the edited or appended row. After an append the row is read back, so the key that SQLite
    // assigned (AbookID, FileID) can be read with field() right away.
    void post();
    void cancel();
    // Deletes the current row; afterwards there is no current row.
    void deleteRecord();

private:
    int columnIndex(const QString& column) const;
    void requireState(State wanted, const char* operation) const;
    void readRow(std::int64_t rowid);
    std::string quoted(const QString& identifier) const;

    QString m_tableName;
    State m_state = State::Inactive;
    QStringList m_columns;
    std::string m_selectList; // "rowid, "A", "B", ..."
    std::vector<SqlValue> m_values;
    std::vector<bool> m_modified;
    std::int64_t m_rowid = 0;
    bool m_hasRecord = false;
};

} // namespace velmora
