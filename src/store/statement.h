#pragma once

// Helpers over sqlite3_stmt shared by the store's sources; not for code outside src/store.
#include "store/database.h"
#include "store/sqlvalue.h"

#include <sqlite3.h>

namespace velmora::detail {

// Resets a cached statement and drops its bindings when a one-shot use ends, however it ends.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

void Bind(const Database& database, sqlite3_stmt* statement, int index, const SqlValue& value);
SqlValue ColumnValue(sqlite3_stmt* statement, int column);
// One sqlite3_step that must not fail; returns SQLITE_ROW or SQLITE_DONE.
int Step(const Database& database, sqlite3_stmt* statement);

} // namespace velmora::detail
