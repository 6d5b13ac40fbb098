/*
 * Keeps a stack of test answerers through one global pointer: each DialogAnswerer pushes itself on
 * construction and pops itself on destruction, so AnswerFor always consults the newest. The
 * DialogAnswer factories fill only the fields their kind of dialog reads. Take compares the front
 * of the queue with a request and consumes it only when it fits. Every request is logged together
 * with whether it was answered.
 */
#include "ui/kit/dialogseam.h"

namespace velmora {

namespace {

// The newest installed answerer, or null when none is installed; each answerer's m_previous links
// to the one it shadows.
DialogAnswerer* g_answerer = nullptr;

} // namespace

DialogAnswer DialogAnswer::Message(MsgResult button) {
    DialogAnswer a;
    a.kind = DialogKind::Message;
    a.button = button;
    a.accepted = true;
    return a;
}

// accepted mirrors confirmed, so Input(false, ...) acts as Cancel; the input wrapper returns the
// text only when accepted.
DialogAnswer DialogAnswer::Input(bool confirmed, const QString& text) {
    DialogAnswer a;
    a.kind = DialogKind::Input;
    a.accepted = confirmed;
    a.text = text;
    return a;
}

DialogAnswer DialogAnswer::Folder(const QString& folder) {
    DialogAnswer a;
    a.kind = DialogKind::Folder;
    a.accepted = true;
    a.paths = QStringList{folder};
    return a;
}

// A filterIndex of 0 leaves the caller's FileDialog::FilterIndex as it was.
DialogAnswer DialogAnswer::OpenFiles(const QStringList& files, int filterIndex) {
    DialogAnswer a;
    a.kind = DialogKind::OpenFile;
    a.accepted = true;
    a.paths = files;
    a.filterIndex = filterIndex;
    return a;
}

DialogAnswer DialogAnswer::SaveFile(const QString& file, int filterIndex) {
    DialogAnswer a;
    a.kind = DialogKind::SaveFile;
    a.accepted = true;
    a.paths = QStringList{file};
    a.filterIndex = filterIndex;
    return a;
}

// button keeps its default OK here; Take replaces it with the box's Escape answer for message
// requests.
DialogAnswer DialogAnswer::Dismissed(DialogKind kind) {
    DialogAnswer a;
    a.kind = kind;
    a.accepted = false;
    return a;
}

DialogAnswerer::DialogAnswerer() : m_previous(g_answerer) {
    g_answerer = this;
}

DialogAnswerer::~DialogAnswerer() {
    // Answerers are scoped objects of a test; they leave in the order opposite to their arrival.
    if (g_answerer == this)
        g_answerer = m_previous;
}

void DialogAnswerer::Queue(const DialogAnswer& answer) {
    m_queue.append(answer);
}

std::optional<DialogAnswer> DialogAnswerer::AnswerFor(const DialogRequest& request) {
    if (!g_answerer)
        return std::nullopt;
    return g_answerer->Take(request);
}

// Example: a YesNo box while the queue holds Message(OK) does not fit, since MsgHasButton(YesNo,
// OK) is false; the OK stays queued, and the request is logged unanswered and gets
// MsgEscapeResult(YesNo).
DialogAnswer DialogAnswerer::Take(const DialogRequest& request) {
    // A copy, so that the answered flag can be set on the logged request without touching the
    // caller's.
    DialogRequest asked = request;
    DialogAnswer answer;
    const bool fits =
        !m_queue.isEmpty() && m_queue.constFirst().kind == request.kind &&
        (request.kind != DialogKind::Message || MsgHasButton(request.buttons, m_queue.constFirst().button));
    if (fits) {
        answer = m_queue.takeFirst();
        asked.answered = true;
    } else {
        answer = DialogAnswer::Dismissed(request.kind);
        if (request.kind == DialogKind::Message)
            answer.button = MsgEscapeResult(request.buttons);
        asked.answered = false;
    }
    m_asked.append(asked);
    return answer;
}

} // namespace velmora
