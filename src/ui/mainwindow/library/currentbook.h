#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

namespace velmora {

class TfmMain;
struct TransportState;

// Making a book current (LoadAbook) and filling the two lists from the library.
class CurrentBook : public QObject {
    Q_OBJECT
public:
    explicit CurrentBook(TfmMain& fm);

    // How LoadAbook treats the book's current file: probed at once (its length, rate and channels shown,
    // forgotten when it cannot be opened), or at the start only named (the list's mark, the name shown)
    // until ProbeNamedFile: probing needs the decoder libraries, which are loaded and checked once the
    // window is on the screen.
    enum class FileProbe { Now, Later };
    void LoadAbook(std::int32_t AbookID, FileProbe probe = FileProbe::Now);
    // The current file that LoadAbook only named, probed now as LoadAbook would have; nothing when none
    // waits.
    void ProbeNamedFile();
    void FillBookList();
    void FillFileList();
    // The start's file list: only the book's first files, as many as any screen shows, before the
    // window's first paint; FillRestOfFileList appends the others once the window is on the screen. A
    // book of tens of thousands of files would otherwise hold up the window's first showing by as many
    // rows that nobody sees yet.
    void FillFileListForFirstPaint();
    // The files FillFileListForFirstPaint left out, appended; nothing when none wait, or when the list
    // has been filled anew or changed since.
    void FillRestOfFileList();
    // Sets the application title and the window caption for a book name.
    void SetTitle(const QString& name);

private:
    TfmMain& m_fm;
    TransportState& m_state;
    struct NamedFile {
        std::int32_t abookId = -1; // -1: none waits
        std::int32_t fileId = -1;
        QString path;
        std::int64_t posMs = 0;
    };
    NamedFile m_namedFile;
    // Reads the current book's files from the first-th on, at most count of them (all with -1), and
    // gives them to the list: in place of its rows, or after them.
    enum class Rows { Replace, Append };
    void ReadFileRows(int first, int count, Rows rows);
    struct RestOfFileList {
        std::int32_t abookId = -1; // -1: none wait
        int first = 0;
    };
    RestOfFileList m_restOfFileList;
};

} // namespace velmora
