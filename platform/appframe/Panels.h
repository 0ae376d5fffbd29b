#pragma once
// Open and save panels and the colour panel. A panel runs modally or as a sheet on a window with
// an end callback, and answers PanelOK (1) or PanelCancel (0), as alerts answer with their codes.

#include <QColorDialog>
#include <QFileDialog>
#include <QPointer>

#include <functional>

namespace appframe {

enum PanelReturn : int { PanelCancel = 0, PanelOK = 1 };

class SavePanel : public QFileDialog {
    Q_OBJECT
public:
    explicit SavePanel(QWidget* parent = nullptr);

    void setMessage(QString const& message) { setLabelText(QFileDialog::LookIn, message); }
    void setDirectory(QString const& folder) { QFileDialog::setDirectory(folder); }
    // The types that may be chosen, as file extensions without the dot ("png"); none: any file.
    void setAllowedFileTypes(QStringList const& extensions);
    QStringList allowedFileTypes() const { return m_types; }
    // A view below the panel's own controls; the panel takes it over.
    void setAccessoryView(QWidget* view);
    QWidget* accessoryView() const { return m_accessory; }

    // Runs application-modal; PanelOK or PanelCancel.
    int runModal();
    // Shows the panel as a sheet on the window and returns at once; the callback gets the answer.
    void beginSheetForWindow(QWidget* window, std::function<void(SavePanel&, int)> end);

    // The chosen file; a save panel adds the first allowed type when the name has none.
    QString filename() const;

protected:
    void done(int result) override;

private:
    QStringList m_types;
    QPointer<QWidget> m_accessory;
    std::function<void(SavePanel&, int)> m_end;
    bool m_modal = false;
};

class OpenPanel : public SavePanel {
    Q_OBJECT
public:
    explicit OpenPanel(QWidget* parent = nullptr);
    void setAllowsMultipleSelection(bool allows);
    // Folders instead of files when files may not be chosen.
    void setCanChooseDirectories(bool can);
    void setCanChooseFiles(bool can);
    // The chosen files or folders.
    QStringList filenames() const { return selectedFiles(); }

private:
    bool m_files = true;
    bool m_folders = false;
    bool m_multiple = false;
    void updateMode();
};

// The application's one colour panel, shown by orderFront and hidden again by the user.
QColorDialog& sharedColorPanel();
bool colorPanelExists();
void orderFrontColorPanel();

} // namespace appframe
