#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace velmora {

class TfmMain;
struct TransportState;

// Play File(s) and Play Directory: the chosen files (PendingFiles) become a book of their own, a new
// library book named after their folder or the emptied untitled book, and play. With a stream the work
// waits for it to fade out (PlayFilesRequested).
class PlayNewFiles : public QObject {
    Q_OBJECT
public:
    explicit PlayNewFiles(TfmMain& fm);

    void actPlayFileExecute();
    void actPlayDirectoryExecute();
    // Turns PendingFiles into the current book and starts it; leaves PendingFiles as it is.
    void PlayPendingFiles();

private:
    // Plays PendingFiles now, or once the stream has faded out.
    void DeferOrPlay();
    // The book PendingFiles go into, with its files stored; returns its AbookID. created tells whether
    // a new library book was made.
    std::int32_t StorePendingFiles(const QString& name, bool& created);

    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
