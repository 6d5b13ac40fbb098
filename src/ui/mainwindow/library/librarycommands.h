#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace velmora {

class PlayNewFiles;
class TfmMain;
struct TransportState;

// The library commands: Add to Library (the untitled list becomes a named book) and Edit (renaming),
// Play Selected, Create New and Delete Selected, with the three book-level operations the dispatcher
// runs after a fade-out. Playing new files as a book of their own (PlayNewFiles) hangs here too.
class LibraryCommands : public QObject {
    Q_OBJECT
public:
    explicit LibraryCommands(TfmMain& fm);
    ~LibraryCommands() override;

    void actAddEditAbookExecute();
    void actPlaySelectedAbookExecute();
    void actCreateNewExecute();
    void actDeleteSelectedAbookExecute();
    void vstBookListDblClick();

    // Makes SwitchAbookID current and plays it.
    void SwitchToAbook();
    // Empties and resets the untitled book and makes it current, stopped.
    void ResetUntitledAbook();
    // Deletes DeleteAbookID (the untitled book is only emptied and reset); when it was current, the
    // untitled book becomes current, stopped.
    void DeleteAbook();

    PlayNewFiles& playFiles() const { return *m_playFiles; }

private:
    void AddToLibrary();
    void EditAbook();
    // The AbookID of the focused node of the library list; false when none is focused.
    bool FocusedAbook(std::int32_t& AbookID) const;
    // Asks for a name until it is not empty; false when cancelled.
    bool AskName(const QString& caption, const QString& prompt, const QString& preset, QString& name) const;
    // The steps every operation ends with that leaves a book current: "last_abook", and the volume
    // back to silence when muting is on (loading moved the track bar).
    void StoreLastAbookAndMute(std::int32_t AbookID);

    TfmMain& m_fm;
    TransportState& m_state;
    std::unique_ptr<PlayNewFiles> m_playFiles;
};

} // namespace velmora
