#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace velmora {

struct InputQueryResult {
    bool confirmed = false; // OK was chosen
    QString text;           // the edit field's text when confirmed, else empty
};

// The program's input query (the main window's `sidMain`): a modal dialog with a caption, a prompt and
// one edit field preset with a text; OK confirms, Cancel and Escape do not.
class SkinInputDialog {
public:
    explicit SkinInputDialog(QWidget* owner = nullptr) : m_owner(owner) {}

    void SetOwner(QWidget* owner) { m_owner = owner; }

    InputQueryResult InputQuery(const QString& caption, const QString& prompt, const QString& preset) const;

private:
    QPointer<QWidget> m_owner;
};

InputQueryResult InputQuery(QWidget* owner, const QString& caption, const QString& prompt,
                            const QString& preset);

} // namespace velmora
