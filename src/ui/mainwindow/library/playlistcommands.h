#pragma once

#include <QObject>

namespace velmora {

class TfmMain;
struct TransportState;

// Export and Import of ".abook" playlists. Export writes the current library book; Import turns a
// playlist into a library book (a new one, or one of the same name replaced) and makes it current,
// waiting for the stream to fade out when one exists (ImportRequested).
class PlaylistCommands : public QObject {
    Q_OBJECT
public:
    explicit PlaylistCommands(TfmMain& fm);

    void actExportAbookExecute();
    void actImportAbookExecute();
    // Imports ImportFileName as ImportAbookName into ImportTargetAbookID (-1: a new book), all three
    // from the transport state's pending fields, and makes the book current; plays it when
    // StartPlaybackAfterImporting is on. Only while no stream exists. A file list that cannot be read
    // whole is reported here and the rows before the failure are kept; database failures pass to the
    // caller.
    void ImportAbook();

private:
    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
