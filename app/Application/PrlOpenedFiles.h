#pragma once
// Files the program is asked to open (on its command line, from a second start, from the desktop
// by the types of its desktop entry), by their extension, exactly as written: "orvchat" an
// archived conversation, "prlStyle" a message style. Of several files only the first is opened.

#include <QString>
#include <QStringList>

class PrlDocumentWindows {
public:
    virtual ~PrlDocumentWindows() = default;
    // Whether the archive window opened the file.
    virtual bool openArchivedConversation(QString const& path) = 0;
    // Whether the style was installed.
    virtual bool openStyle(QString const& path) = 0;
};

namespace PrlOpenedFiles {

// False for any other type and when the window refused the file.
bool openFile(QString const& path, PrlDocumentWindows& windows);
bool openFiles(QStringList const& paths, PrlDocumentWindows& windows);

} // namespace PrlOpenedFiles
