#pragma once

#include <QString>

class QWidget;

namespace velmora {

// Opens an address in the user's browser (the two home pages, the download page). Failures are not
// reported: there is nothing the user could do about a missing browser here.
void OpenWebPage(const QString& url);

// The work of actRunPellmoorExecute: starts the download tool when it is on PATH; otherwise asks
// whether to download it and opens its download page on Yes.
void RunPellmoor(QWidget* owner);

} // namespace velmora
