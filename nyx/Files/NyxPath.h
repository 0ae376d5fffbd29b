#pragma once

#include <string>

#include "nyx/Common/NyxString.h"

struct PRFileInfo64;

// A file-system path: the path text and the text of its parent directory, with the split into
// parent, name and extension, the absolute form, and queries and changes that go to the file
// system at the moment of the call (nothing is cached). The delimiter is "/"; a backslash in any
// text given to a path becomes the delimiter. Texts reach the system as UTF-8 bytes.
//
// Invariants: the parent text is empty or ends with "/"; the name is the path text after the
// parent. No operation throws: queries answer false or 0, texts come back empty, changes answer
// 0, and a failed operation leaves the path unchanged. A path has no lock.
class NyxPath : public virtual NyxObject {
public:
    static unsigned short const m_delimiter;

    NyxPath();
    explicit NyxPath(NyxSharedPtr<NyxString> path);
    // The parent text is the directory with a delimiter added, even when the name holds
    // delimiters itself.
    NyxPath(NyxSharedPtr<NyxString> directory, NyxSharedPtr<NyxString> name);
    explicit NyxPath(NyxSharedPtr<NyxPath> other);
    NyxPath(NyxPath const& other);
    NyxPath& operator=(NyxPath const& other);
    ~NyxPath() override;

    // The path's own string objects: changing them changes the path.
    NyxSharedPtr<NyxString> getPath() const { return m_path; }
    NyxSharedPtr<NyxString> getParent() const { return m_parent; }
    // The text after the parent ("b/" for /a/b/, "/" for /).
    NyxSharedPtr<NyxString> getName() const;
    // The name without a trailing delimiter and, unless keepExtension is nonzero or the path is
    // something other than a regular file, without its extension.
    NyxSharedPtr<NyxString> basename(int keepExtension) const;
    // The text after the last "." of the name; empty when there is none, when it ends the path,
    // or when the path exists and is not a regular file.
    NyxSharedPtr<NyxString> getExtension() const;
    bool isEmpty() const;
    bool isAbsolutePath() const;
    // Whether the last component is "." or "..".
    bool isDots() const;
    // Resolved against the current directory; an existing directory ends with the delimiter. A
    // leading run of "./" and "../" is resolved; inner ones are left as they are.
    NyxSharedPtr<NyxString> getAbsolutePath() const;

    // These follow symbolic links.
    bool exists() const;
    bool isReadable() const;
    bool isWriteable() const;
    bool isFile() const;
    bool isDirectory() const;
    // 0 for a directory or when the information cannot be read.
    long long getSize() const;
    // Microseconds since 1970-01-01 UTC; 0 for a directory or when unreadable.
    long long dateTimeOfLastWrite() const;
    long long dateTimeOfCreation() const;

    // 1 takes away every write permission; any other value gives the owner write permission.
    int setReadOnly(int readOnly) const;
    // Creates missing parents first; 1 when the directory exists afterwards.
    int createDirectory() const;
    // 1 when the path is gone afterwards. With recursive 1 a directory is emptied first and
    // read-only entries are made writeable; a symbolic link is removed as a link, never followed.
    int remove(int recursive) const;
    int remove() const { return remove(0); }
    // A bare new name renames within the same directory. With overwrite 1 an existing target is
    // replaced atomically; with 0 an existing target makes the rename fail. On success this path
    // takes the new texts.
    int rename(NyxSharedPtr<NyxString> newName, int overwrite);
    int rename(NyxSharedPtr<NyxString> newName) { return rename(newName, 0); }

    static NyxSharedPtr<NyxString> getDelimiter();
    // In place: every backslash becomes the delimiter; nothing else changes.
    static void canonicalize(NyxSharedPtr<NyxString> text);
    static void ensureTrailingDelimiter(NyxSharedPtr<NyxString> text);
    // "" for /, a and ""; / for /a and /a/; a/ for a/b and a/b/.
    static NyxSharedPtr<NyxString> getParentPath(NyxSharedPtr<NyxString> text);
    // $TMPDIR, else /tmp, created when missing; an empty path when TMPDIR is set but empty.
    static NyxSharedPtr<NyxPath> getTempDirectory();
    // Creates a new empty file <temp directory>/<prefix><six unique characters>.<extension>
    // (no extension part when it is empty) and returns its path; the file stays, so that the
    // name cannot be taken by anyone else. An empty path when the prefix is empty or the file
    // cannot be made.
    static NyxSharedPtr<NyxPath> getTempFile(NyxSharedPtr<NyxString> prefix,
                                             NyxSharedPtr<NyxString> extension);
    // getTempFile that also hands back the descriptor of the new file, open for reading and
    // writing (-1 with an empty path).
    static NyxSharedPtr<NyxPath> openTempFile(NyxSharedPtr<NyxString> prefix,
                                              NyxSharedPtr<NyxString> extension, int& descriptor);

    // The path text as the system takes it (UTF-8).
    std::string systemPath() const;

private:
    void assign(NyxSharedPtr<NyxString> const& path, NyxSharedPtr<NyxString> const& parent);
    bool getInfo(PRFileInfo64& info) const;
    bool access(int how) const;
    int removeDirectory(int recursive) const;
    int replaceTarget(NyxPath const& target) const;

    NyxSharedPtr<NyxString> m_path;
    NyxSharedPtr<NyxString> m_parent;
};

// Orders by the absolute forms, so a relative path and the absolute path it resolves to are
// equivalent.
bool operator<(NyxSharedPtr<NyxPath> const& left, NyxSharedPtr<NyxPath> const& right);

// Writes the absolute form of path against the absolute directory base into result (size bytes,
// terminator included) and returns result; null when base is not absolute or the result does not
// fit. A leading run of "./" and "../" is resolved ("../" never climbs above the root).
char* rel2abs(char const* path, char const* base, char* result, unsigned long size);
