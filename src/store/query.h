#pragma once

#include "store/database.h"
#include "store/sqlvalue.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// A named query of the data module: fixed SQL text with parameters written ":Name" and bound by name.
// SELECTs are opened, read row by row and closed; everything else is executed.
//
//   dmMain->acrqUpdateBookPos.setParam("Pos", pos);
//   dmMain->acrqUpdateBookPos.setParam("AbookID", id);
//   dmMain->acrqUpdateBookPos.execSQL();
//
// A bound value stays with the query until it is bound again, as a parameter of the engine's
// components does; each run binds them afresh on the connection's prepared statement.
namespace velmora {

class Query : public DataSet {
public:
    enum class Kind {
        Statement, // one statement, prepared once per connection
        Script,    // several statements separated by ";", run in order in one transaction
    };

    Query(Database& database, QString componentName, const QStringList& sqlLines,
          Kind kind = Kind::Statement);

    // The SQL text: the lines joined with line breaks.
    const QString& sql() const { return m_sql; }
    Kind kind() const { return m_kind; }

    // name with or without the leading colon; raises velmora::Error for a name the SQL does not have.
    void setParam(const QString& name, const SqlValue& value);
    QStringList paramNames();

    void open();
    bool active() const override { return m_statement != nullptr; }
    bool eof() const { return m_eof; }
    void next();
    // A column of the current row of an open query, by its name in the result.
    SqlValue field(const QString& column) const;
    // The same by the column's place in the result, found once with fieldIndex: a loop over many rows
    // then compares no names.
    int fieldIndex(const QString& column) const;
    SqlValue fieldAt(int index) const;
    // fieldAt(index).asString() and .asInt32(), read straight from the row in the common case (a text,
    // a whole number in range): a loop over tens of thousands of rows then builds no SqlValue.
    QString textAt(int index) const;
    std::int32_t int32At(int index) const;
    void close() noexcept override;

    // Runs the query to its end and returns the number of rows it changed.
    int execSQL();

private:
    struct Param {
        QString name; // as written in the SQL, with its colon
        SqlValue value;
        bool bound = false;
    };

    void learnParams();
    sqlite3_stmt* prepareAndBind();
    int execScript();

    QString m_sql;
    std::string m_utf8;
    StatementSlot m_prepared{m_utf8}; // after m_utf8, which it looks at
    Kind m_kind;
    bool m_paramsKnown = false;
    std::vector<Param> m_params;
    sqlite3_stmt* m_statement = nullptr; // while open
    bool m_eof = true;
};

} // namespace velmora
