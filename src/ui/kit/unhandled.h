#pragma once

#include <exception>

class QString;
class QWidget;

namespace velmora {

// The program-wide handler for unhandled failures: a failure that no handler catches ends the current
// command with an Error box, and the program goes on. The application's notify and the main window's
// runner of commands (TfmMain::RunCommand) report through it.
void ReportUnhandled(QWidget* owner, const std::exception& failure);
// The text such a box shows for the failure.
QString FailureText(const std::exception& failure);

} // namespace velmora
