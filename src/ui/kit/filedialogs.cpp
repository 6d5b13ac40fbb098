#include "ui/kit/filedialogs.h"

#include "ui/kit/dialogseam.h"
#include "ui/kit/scopeddialog.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>

namespace velmora {

QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // "*.*" means every file on the platform these dialogs come from; here it would miss
            // names without a dot.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        result.append(QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' '))));
    }
    return result;
}

namespace {

// The shown names of a filter written as "Name|patterns|...", in order.
QStringList FilterNames(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        names.append(parts.at(i));
    return names;
}

// The 1-based index of the filter the dialog stands on, 0 when unknown. Qt reports the full filter or,
// with the details hidden, only its shown name.
int SelectedFilterIndex(const QFileDialog& dialog, const QStringList& nameFilters, const QStringList& names) {
    const QString selected = dialog.selectedNameFilter();
    qsizetype index = nameFilters.indexOf(selected);
    if (index < 0)
        index = names.indexOf(selected);
    return static_cast<int>(index) + 1;
}

// Qt's dialog opens small enough to cut the Size, Type and Date columns off: open it in the detail
// view and wide enough for every column, within the screen.
void ShowAllColumns(QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr)
        return;
    QHeaderView* header = view->header();
    int columns = 0;
    for (int section = 1; section < header->count(); ++section) {
        header->setSectionResizeMode(section, QHeaderView::ResizeToContents);
        columns += std::max(header->sectionSizeHint(section), 110);
    }
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The name column gets room for long chapter names; the side bar and frames come on top.
    const int wanted = dialog.sizeHint().width() - view->sizeHint().width() + columns + 320;
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, wanted, 600);
    dialog.resize(std::min(std::max(dialog.width(), wanted), room.width()),
                  std::min(std::max(dialog.height(), 480), room.height()));
}

} // namespace

bool FileDialog::Execute(QWidget* owner) {
    DialogRequest request;
    request.kind = DialogMode == Mode::Open ? DialogKind::OpenFile : DialogKind::SaveFile;
    request.caption = Title;
    request.preset = InitialDir;
    request.filter = Filter;
    request.filterIndex = FilterIndex;
    request.defaultExt = DefaultExt;
    request.multiSelect = DialogMode == Mode::Open && MultiSelect;
    if (const auto answer = DialogAnswerer::AnswerFor(request)) {
        if (!answer->accepted)
            return false;
        Files = answer->paths;
        FileName = Files.value(0);
        if (answer->filterIndex > 0)
            FilterIndex = answer->filterIndex;
        return true;
    }

    const QStringList nameFilters = QtNameFilters(Filter);
    const QStringList names = FilterNames(Filter);
    ScopedDialog<QFileDialog> dialog(owner, Title, InitialDir);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                       (OverwritePrompt ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite));
    if (DialogMode == Mode::Open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    dialog->setNameFilters(nameFilters);
    if (FilterIndex >= 1 && FilterIndex <= nameFilters.size())
        dialog->selectNameFilter(nameFilters.at(FilterIndex - 1));
    dialog->setDefaultSuffix(DefaultExt);
    ShowAllColumns(*dialog.get());

    QFileDialog* shown = dialog.get();
    QObject::connect(shown, &QFileDialog::filterSelected, shown, [this, shown, &nameFilters, &names] {
        const int index = SelectedFilterIndex(*shown, nameFilters, names);
        if (index < 1)
            return;
        FilterIndex = index;
        if (OnTypeChange) {
            OnTypeChange(*this);
            shown->setDefaultSuffix(DefaultExt);
        }
    });

    if (dialog->exec() != QDialog::Accepted || !dialog.alive())
        return false;
    Files = dialog->selectedFiles();
    FileName = Files.value(0);
    if (const int index = SelectedFilterIndex(*dialog.get(), nameFilters, names); index >= 1)
        FilterIndex = index;
    return !Files.isEmpty();
}

bool FolderDialog::Execute(QWidget* owner) {
    DialogRequest request;
    request.kind = DialogKind::Folder;
    request.caption = Title;
    request.preset = InitialDir;
    if (const auto answer = DialogAnswerer::AnswerFor(request)) {
        if (!answer->accepted || answer->paths.isEmpty())
            return false;
        Directory = answer->paths.constFirst();
        return true;
    }

    ScopedDialog<QFileDialog> dialog(owner, Title, InitialDir);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    // Without its toolbar: the navigation and view buttons of Qt's dialog go; the folder list and the
    // path field stay.
    for (const char* name : {"backButton", "forwardButton", "toParentButton", "newFolderButton",
                             "listModeButton", "detailModeButton"}) {
        if (auto* button = dialog->findChild<QToolButton*>(QLatin1String(name)))
            button->hide();
    }
    if (dialog->exec() != QDialog::Accepted || !dialog.alive())
        return false;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    Directory = chosen.constFirst();
    return true;
}

} // namespace velmora
