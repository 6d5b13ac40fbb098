#pragma once

// Helpers shared by the store's test programs: a recording stand-in for the message boxes, a second,
// independent SQLite connection to look at what really is in a library file, a version-1 library
// built from scratch, and new books added through the store.
#include "common/messagebox.h"
#include "store/table.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>
#include <sqlite3.h>

struct RecordedBox {
    QString text;
    velmora::MsgCaption caption;
    velmora::MsgType type;
    velmora::MsgButtons buttons;
};

class RecordingMessageBoxes : public velmora::MessageBoxes {
public:
    RecordingMessageBoxes() { velmora::SetMessageBoxes(this); }
    ~RecordingMessageBoxes() override { velmora::SetMessageBoxes(nullptr); }
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    velmora::MsgResult Show(const QString& text, velmora::MsgCaption caption, velmora::MsgType type,
                            velmora::MsgButtons buttons) override {
        boxes.append({text, caption, type, buttons});
        return velmora::MsgResult::OK;
    }
    void RequestTermination() override { ++terminationRequests; }

    QList<RecordedBox> boxes;
    int terminationRequests = 0;
};

// A plain connection of our own, independent of the store's code, to check the file's contents.
class RawDb {
public:
    explicit RawDb(const QString& path, bool create = false) {
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
        m_db.reset(db);
        if (rc != SQLITE_OK) {
            qFatal("cannot open %s: %s", qPrintable(path), sqlite3_errstr(rc));
        }
        sqlite3_busy_timeout(db, 5000);
    }

    void exec(const QString& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error);
            sqlite3_free(error);
            qFatal("SQL failed: %s\n%s", qPrintable(message), qPrintable(sql));
        }
    }

    // Every row of a query, each column as text ("NULL" for NULL), columns joined with "|".
    QStringList rows(const QString& sql) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.toUtf8().constData(), -1, &raw, nullptr) != SQLITE_OK) {
            qFatal("cannot prepare: %s\n%s", sqlite3_errmsg(m_db.get()), qPrintable(sql));
        }
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
        QStringList result;
        while (sqlite3_step(raw) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(raw); ++i) {
                columns << (sqlite3_column_type(raw, i) == SQLITE_NULL
                                ? QStringLiteral("NULL")
                                : QString::fromUtf8(
                                      reinterpret_cast<const char*>(sqlite3_column_text(raw, i))));
            }
            result << columns.join(QLatin1Char('|'));
        }
        return result;
    }

    QString value(const QString& sql) {
        const QStringList all = rows(sql);
        return all.isEmpty() ? QStringLiteral("<no row>") : all.first();
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> m_db;
};

// Appends a book with the settings of a new one (volume 100, tempo and rate 1, pitch 0, no time played)
// to the open book table; returns its AbookID.
inline std::int32_t AppendBook(velmora::Table& books, const QString& name) {
    books.append();
    books.setField("AbookName", name);
    books.setField("AbookVolume", 100);
    books.setField("AbookPlaybackRate", 1.0);
    books.setField("AbookTimePlayed", 0);
    books.setField("AbookTempoScaling", 1.0);
    books.setField("AbookPitchShifting", 0.0);
    books.post();
    return books.field("AbookID").asInt32();
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A library in format version 1: the book table has AbookPlaybackSpeed where version 2 has
// AbookPlaybackRate, and neither tempo nor pitch. withSpeedColumn = false leaves the speed column out,
// which makes the upgrade fail half-way.
inline void CreateV1Library(const QString& path, const QString& version = QStringLiteral("1"),
                            bool withSpeedColumn = true) {
    QFile::remove(path);
    RawDb db(path, true);
    db.exec(QStringLiteral(R"(
        CREATE TABLE GlobalParams (
            GlobalParamName  VARCHAR(255) NOT NULL,
            GlobalParamValue VARCHAR(255) NOT NULL);
        CREATE UNIQUE INDEX Idx_GlobalParamName ON GlobalParams (GlobalParamName);
        CREATE TABLE Abooks (
            AbookID            INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
            AbookName          VARCHAR(1000) NOT NULL,
            AbookVolume        SMALLINT NOT NULL,
            %1
            AbookFileID        INTEGER CONSTRAINT FK_AbookFileID REFERENCES Files (FileID),
            AbookPos           BIGINT,
            AbookTimePlayed    BIGINT NOT NULL);
        CREATE INDEX Idx_AbookName ON Abooks (AbookName);
        CREATE TABLE Files (
            FileID      INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
            FilePath    VARCHAR(260) NOT NULL,
            FileAbookID INTEGER NOT NULL CONSTRAINT FK_FileAbookID REFERENCES Abooks (AbookID),
            FileOrdIdx  INTEGER NOT NULL);
        CREATE INDEX Idx_FileOrdIdx ON Files (FileOrdIdx);
        INSERT INTO GlobalParams VALUES ('db_version', '%2'), ('last_abook', '2'), ('total_time_played', '3600120');
    )")
                .arg(withSpeedColumn ? QStringLiteral("AbookPlaybackSpeed DOUBLE NOT NULL,") : QString(),
                     version));
    const QString speed = withSpeedColumn ? QStringLiteral("AbookPlaybackSpeed, ") : QString();
    db.exec(QStringLiteral(R"(
        INSERT INTO Abooks (AbookID, AbookName, AbookVolume, %1AbookFileID, AbookPos, AbookTimePlayed)
        VALUES (1, '<Untitled>', 100, %2NULL, NULL, 0),
               (2, 'Dune', 80, %3 2, 61000, 3600000),
               (3, 'Emma', 50, %4 NULL, NULL, 120),
               (4, 'Gone', 100, %2NULL, NULL, 0);
        DELETE FROM Abooks WHERE AbookID = 4;
        INSERT INTO Files (FilePath, FileAbookID, FileOrdIdx)
        VALUES ('/books/untitled/a.mp3', 1, 0), ('/books/dune/01.mp3', 2, 0), ('/books/dune/02.mp3', 2, 1);
    )")
                .arg(speed, withSpeedColumn ? QStringLiteral("1.0, ") : QString(),
                     withSpeedColumn ? QStringLiteral("1.25,") : QString(),
                     withSpeedColumn ? QStringLiteral("0.75,") : QString()));
}
