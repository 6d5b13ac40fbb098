#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace velmora {

// The open and save dialogs of the program (`odAddFile`, `odPlayFile`, `odImportAbook`, `sdExportAbook`,
// `sdSaveReport`): Qt's own file dialog, never the desktop's, configured the way those dialogs are
// described, and answered in advance by a DialogAnswerer in tests.
//
// Filter is written as the program's dialogs are described: "Name|*.a;*.b|Name|*.c", pairs of a shown
// name and patterns; FilterIndex counts the pairs from 1. The dialog shows the names exactly, and
// "*.*" matches every file (also names without a dot).
class FileDialog {
public:
    enum class Mode { Open, Save };

    explicit FileDialog(Mode mode = Mode::Open) : DialogMode(mode) {}

    Mode DialogMode;
    QString Title;
    QString Filter;
    int FilterIndex = 1;
    // Appended to a typed file name that has no extension (without the dot).
    QString DefaultExt;
    // Open: several files at once. The chosen files and their folder must exist.
    bool MultiSelect = false;
    // Save: ask before an existing file is overwritten.
    bool OverwritePrompt = true;
    // The folder shown first; empty: the current folder.
    QString InitialDir;
    // Runs when the user picks another filter, FilterIndex already the new one; may change DefaultExt.
    std::function<void(FileDialog& dialog)> OnTypeChange;

    // Shows the dialog modally over owner. True when the user chose: Files (and FileName, the first of
    // them) are set, and FilterIndex is the filter the user ended on. False when cancelled.
    bool Execute(QWidget* owner);

    QStringList Files;
    QString FileName;
};

// The skin pack's folder dialog (`ssddAddDirectory`, `ssddPlayDirectory`): Qt's own dialog listing only
// folders, shown without its toolbar of navigation buttons.
class FolderDialog {
public:
    QString Title;
    // The folder shown first; empty: the current folder.
    QString InitialDir;

    // True when the user chose a folder; Directory is then its full path.
    bool Execute(QWidget* owner);

    QString Directory;
};

// The Qt name filters for a filter written as "Name|*.a;*.b|...": "Name (*.a *.b)", with "*.*" as "*".
// A dangling name without patterns is dropped.
QStringList QtNameFilters(const QString& filter);

} // namespace velmora
