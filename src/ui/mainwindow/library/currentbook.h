#pragma once

#include <QObject>
#include <cstdint>

namespace velmora {

class TfmMain;
struct TransportState;

// Making a book current (LoadAbook) and filling the two lists from the library.
class CurrentBook : public QObject {
    Q_OBJECT
public:
    explicit CurrentBook(TfmMain& fm);

    void LoadAbook(std::int32_t AbookID);
    void FillBookList();
    void FillFileList();
    // Sets the application title and the window caption for a book name.
    void SetTitle(const QString& name);

private:
    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
