/*
 * Opens the directory on the first request, then hands out one path per PR_ReadDir call until the
 * entries run out and the handle is closed.
 */
#include "nyx/Files/NyxDirList.h"

#include <prio.h>

NyxDirList::NyxDirList(NyxSharedPtr<NyxPath> directory)
    : m_path(new NyxPath(directory))
{
}

NyxDirList::~NyxDirList()
{
    closeDirectory();
}

void NyxDirList::closeDirectory()
{
    if (m_directory)
        PR_CloseDir(m_directory);
    m_directory = nullptr;
}

NyxSharedPtr<NyxPath> NyxDirList::first()
{
    // Set even if the open below fails, so advance() then answers null instead of trying again.
    m_started = 1;
    closeDirectory();
    m_absolutePath = m_path->getAbsolutePath();
    m_directory = PR_OpenDir(NyxPath(m_absolutePath).systemPath().c_str());
    return nextEntry();
}

NyxSharedPtr<NyxPath> NyxDirList::advance()
{
    return m_started ? nextEntry() : first();
}

NyxSharedPtr<NyxPath> NyxDirList::nextEntry()
{
    if (!m_directory)
        return nullptr;
    PRDirEntry* entry = PR_ReadDir(m_directory, PR_SKIP_NONE);
    if (!entry) {
        closeDirectory();
        return nullptr;
    }
    return NyxSharedPtr<NyxPath>(new NyxPath(m_absolutePath, NyxString::make(entry->name)));
}
