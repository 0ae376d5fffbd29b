/*
 * Runs file panels on top of QFileDialog and keeps one shared colour dialog. A file panel is
 * started by runModal or beginSheetForWindow, and both ways end in done, where m_modal decides
 * whether the modal loop is stopped or the sheet's callback is called. An open panel is a save
 * panel whose flags updateMode turns into a file mode.
 */
#include "platform/appframe/Panels.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>

#include "platform/appframe/Application.h"

namespace appframe {

SavePanel::SavePanel(QWidget* parent) : QFileDialog(parent)
{
    // The layer's own dialog: the same on every desktop, with room for an accessory view.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // A panel that is given no folder starts in the home folder, never where the program started.
    setDirectory(QDir::homePath());
}

void SavePanel::setAllowedFileTypes(QStringList const& extensions)
{
    m_types = extensions;
    if (extensions.isEmpty()) {
        setNameFilter({});
        return;
    }
    QStringList patterns;
    for (QString const& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    // The types png and jpg give the filter "*.png *.jpg"; a save panel then adds png to a name
    // typed without a suffix.
    setNameFilter(patterns.join(u' '));
    if (acceptMode() == QFileDialog::AcceptSave)
        setDefaultSuffix(extensions.first());
}

void SavePanel::setAccessoryView(QWidget* view)
{
    // The pointer is null if the old view is already gone, and deleting null does nothing.
    delete m_accessory.data();
    m_accessory = view;
    // Adds a row below the existing ones, as wide as the whole grid.
    if (auto* const grid = qobject_cast<QGridLayout*>(layout()); grid && view)
        grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
}

int SavePanel::runModal()
{
    // Set before the loop starts, because done reads it to tell a modal run from a sheet.
    m_modal = true;
    int const code = Application::shared().runModalForWindow(this);
    m_modal = false;
    hide();
    // Any code other than PanelOK counts as a cancel.
    return code == PanelOK ? PanelOK : PanelCancel;
}

void SavePanel::beginSheetForWindow(QWidget* window, std::function<void(SavePanel&, int)> end)
{
    m_end = std::move(end);
    // setParent hides the widget and a new modality takes effect only on showing, so show comes
    // last.
    setParent(window, Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    show();
}

void SavePanel::done(int result)
{
    int const code = result == QDialog::Accepted ? PanelOK : PanelCancel;
    QFileDialog::done(result);  // hides the panel
    // The callback is taken out of m_end before it runs: it is called once at most, and may itself
    // begin another sheet on this panel.
    if (m_modal)
        Application::shared().stopModal(code);
    else if (auto const end = std::exchange(m_end, nullptr))
        end(*this, code);
}

QString SavePanel::filename() const
{
    QStringList const files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

OpenPanel::OpenPanel(QWidget* parent) : SavePanel(parent)
{
    // Replaces the save mode the base constructor has just set.
    setAcceptMode(QFileDialog::AcceptOpen);
    updateMode();
}

void OpenPanel::setAllowsMultipleSelection(bool allows)
{
    m_multiple = allows;
    updateMode();
}

void OpenPanel::setCanChooseDirectories(bool can)
{
    m_folders = can;
    updateMode();
}

void OpenPanel::setCanChooseFiles(bool can)
{
    m_files = can;
    updateMode();
}

void OpenPanel::updateMode()
{
    // Folders are chosen only when files are refused; with both allowed, files win. Multiple
    // selection has no effect on folders.
    if (m_folders && !m_files) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
    } else {
        setFileMode(m_multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        setOption(QFileDialog::ShowDirsOnly, false);
    }
}

namespace {

QPointer<QColorDialog>& colorPanel()
{
    // Becomes null if the dialog is deleted, and the next sharedColorPanel then makes a new one.
    static QPointer<QColorDialog> panel;
    return panel;
}

} // namespace

QColorDialog& sharedColorPanel()
{
    if (!colorPanel()) {
        colorPanel() = new QColorDialog;
        colorPanel()->setOption(QColorDialog::NoButtons);
        colorPanel()->setOption(QColorDialog::DontUseNativeDialog);
    }
    return *colorPanel();
}

bool colorPanelExists()
{
    // Asks without creating the panel, unlike sharedColorPanel.
    return !colorPanel().isNull();
}

void orderFrontColorPanel()
{
    QColorDialog& panel = sharedColorPanel();
    panel.show();
    // Brings a panel that is already visible to the front.
    panel.raise();
}

} // namespace appframe
