/*
 * Two helpers for leaving the program: OpenWebPage hands an address to the desktop's URL handler,
 * and RunPellmoor starts the download tool as a detached process when FindPellmoorPath finds it,
 * or otherwise offers to open its download page.
 */
#include "ui/dialogs/weblaunch.h"

#include "common/commonfuncs.h"
#include "platform/weblinks.h"
#include "ui/kit/skinmessagebox.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace velmora {

void OpenWebPage(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

void RunPellmoor(QWidget* owner) {
    QString path;
    // On success FindPellmoorPath fills in path, which is then launched as it stands.
    if (FindPellmoorPath(path)) {
        // Its own process, no arguments: it lives on after we end.
        QProcess::startDetached(path, {});
        return;
    }
    // No, or closing the box, leaves nothing done.
    if (ShowSkinMessageBox(
            owner, QStringLiteral("Cannot find the Pellmoor installed. Do you want to download it?"),
            MsgCaption::Question, MsgType::Confirmation, MsgButtons::YesNo) == MsgResult::Yes) {
        OpenWebPage(QString::fromLatin1(PellmoorDownloadUrl));
    }
}

} // namespace velmora
