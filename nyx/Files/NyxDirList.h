#pragma once

#include "nyx/Files/NyxPath.h"

struct PRDir;

// Walks the entries of a directory in the order the file system gives them, "." and ".."
// included, each as the path of the directory's absolute form joined with the entry's name.
// Used by one thread at a time.
class NyxDirList : public virtual NyxObject {
public:
    explicit NyxDirList(NyxSharedPtr<NyxPath> directory);
    NyxDirList(NyxDirList const&) = delete;
    NyxDirList& operator=(NyxDirList const&) = delete;
    ~NyxDirList() override;

    // Starts the listing anew: the first entry, or null when the directory cannot be read.
    NyxSharedPtr<NyxPath> first();
    // The next entry, or null at the end; before first() it does what first() does.
    NyxSharedPtr<NyxPath> advance();

private:
    NyxSharedPtr<NyxPath> nextEntry();
    void closeDirectory();

    NyxSharedPtr<NyxPath> m_path;
    NyxSharedPtr<NyxString> m_absolutePath;
    int m_started = 0;
    PRDir* m_directory = nullptr;
};
