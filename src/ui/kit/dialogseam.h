#pragma once

#include "ui/kit/msgtypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Every message box, input query, folder and file dialog of the program goes through the wrappers of
// this folder, and each wrapper first asks here whether someone has answered it in advance. Tests
// install a DialogAnswerer, queue the answers the next dialogs should get, and read back what was
// asked; no real dialog is shown while one is installed. The program itself never installs one and
// never asks whether it runs under test: with no answerer the real dialog is shown.
namespace velmora {

enum class DialogKind { Message, Input, Folder, OpenFile, SaveFile };

// What a dialog asked, as its wrapper was called.
struct DialogRequest {
    DialogKind kind = DialogKind::Message;
    QString caption;                     // the title (message boxes: the caption's text)
    QString text;                        // message boxes: the text; input query: the prompt
    QString preset;                      // input query: the edit field's text; others: the start folder
    MsgType type = MsgType::Information; // message boxes
    MsgButtons buttons = MsgButtons::OK; // message boxes
    QString filter;                      // file dialogs: "Name|*.a;*.b|Name|*.c"
    int filterIndex = 1;                 // file dialogs: the filter selected first, from 1
    QString defaultExt;                  // file dialogs
    bool multiSelect = false;            // open-file dialogs
    bool answered = false;               // false: nothing was queued for it (it was dismissed)
};

// The answer a test gives in advance.
struct DialogAnswer {
    DialogKind kind = DialogKind::Message;
    MsgResult button = MsgResult::OK; // message boxes
    bool accepted = false;            // the other dialogs: false is Cancel
    QString text;                     // input query: the confirmed text
    QStringList paths;                // folder dialog: the folder; file dialogs: the chosen files
    int filterIndex = 0;              // file dialogs: the filter the user ended on (0: as it was)

    static DialogAnswer Message(MsgResult button);
    static DialogAnswer Input(bool confirmed, const QString& text);
    static DialogAnswer Folder(const QString& folder);
    static DialogAnswer OpenFiles(const QStringList& files, int filterIndex = 0);
    static DialogAnswer SaveFile(const QString& file, int filterIndex = 0);
    // Cancel, Escape or the title-bar close: for a message box its Escape answer is used.
    static DialogAnswer Dismissed(DialogKind kind);
};

// While one exists it answers every dialog of the program, the queued answers in order. A dialog
// that does not fit the next queued answer (another kind of dialog, or a message box without that
// button) leaves the answer queued; such a dialog, or one that finds the queue empty, is recorded as not
// answered and dismissed (a message box gets its Escape answer, the others Cancel), so that a test
// never hangs on a real modal dialog. Answerers nest; the newest answers. User-interface thread only.
class DialogAnswerer {
public:
    DialogAnswerer();
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    void Queue(const DialogAnswer& answer);
    void AnswerMessage(MsgResult button) { Queue(DialogAnswer::Message(button)); }
    void AnswerInput(bool confirmed, const QString& text) { Queue(DialogAnswer::Input(confirmed, text)); }

    // Every dialog asked since this answerer was installed, in order.
    const QList<DialogRequest>& Asked() const { return m_asked; }
    // Answers queued and not yet used.
    qsizetype Pending() const { return m_queue.size(); }
    void ClearAsked() { m_asked.clear(); }

    // For the wrappers: the answer for the request when an answerer is installed, else nothing (then
    // the real dialog is shown).
    static std::optional<DialogAnswer> AnswerFor(const DialogRequest& request);

private:
    DialogAnswer Take(const DialogRequest& request);

    QList<DialogAnswer> m_queue;
    QList<DialogRequest> m_asked;
    DialogAnswerer* m_previous = nullptr;
};

} // namespace velmora
