#include "nyx/Files/NyxPath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <prenv.h>
#include <prerror.h>
#include <prio.h>

#include "nyx/Files/NyxDirList.h"

unsigned short const NyxPath::m_delimiter = 0x002F;

namespace {

constexpr char kDelimiter = '/';

std::string utf8Of(NyxSharedPtr<NyxString> const& text)
{
    if (!text)
        return {};
    auto bytes = text->toUTF8();
    return std::string(bytes->data() ? bytes->data() : "", bytes->length());
}

NyxSharedPtr<NyxString> stringOf(std::string const& utf8)
{
    return NyxString::make(utf8.data(), static_cast<unsigned int>(utf8.size()));
}

// A string object of the caller's own holding a copy of the text (empty for none).
NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString> const& text)
{
    return NyxString::make(NyxString::ConstPtr(text));
}

NyxSharedPtr<NyxString> canonicalCopy(NyxSharedPtr<NyxString> const& text)
{
    NyxSharedPtr<NyxString> copy = copyOf(text);
    NyxPath::canonicalize(copy);
    return copy;
}

std::string parentOf(std::string const& path)
{
    std::size_t last = path.rfind(kDelimiter);
    if (last != std::string::npos && last + 1 == path.size())
        last = last == 0 ? std::string::npos : path.rfind(kDelimiter, last - 1);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// The name after the last delimiter, or the whole text.
std::string lastComponent(std::string const& path)
{
    std::size_t last = path.rfind(kDelimiter);
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string currentDirectory()
{
    std::unique_ptr<char, decltype(&std::free)> directory(getcwd(nullptr, 0), &std::free);
    return directory ? std::string(directory.get()) : std::string();
}

bool isSymbolicLink(std::string const& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool renameNoReplace(std::string const& from, std::string const& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the flag: the system's own check-and-rename.
    if (errno == EINVAL || errno == ENOSYS)
        return PR_Rename(from.c_str(), to.c_str()) == PR_SUCCESS;
    return false;
}

} // namespace

NyxPath::NyxPath() : m_path(NyxString::make("")), m_parent(NyxString::make(""))
{
}

NyxPath::NyxPath(NyxSharedPtr<NyxString> path) : m_path(canonicalCopy(path))
{
    m_parent = getParentPath(m_path);
}

NyxPath::NyxPath(NyxSharedPtr<NyxString> directory, NyxSharedPtr<NyxString> name)
    : m_parent(canonicalCopy(directory))
{
    ensureTrailingDelimiter(m_parent);
    m_path = copyOf(m_parent);
    if (name)
        m_path->append(*name);
    canonicalize(m_path);
}

NyxPath::NyxPath(NyxSharedPtr<NyxPath> other) : NyxPath()
{
    if (other)
        assign(other->m_path, other->m_parent);
}

NyxPath::NyxPath(NyxPath const& other) : NyxObject(other)
{
    assign(other.m_path, other.m_parent);
}

NyxPath& NyxPath::operator=(NyxPath const& other)
{
    if (this != &other)
        assign(other.m_path, other.m_parent);
    return *this;
}

NyxPath::~NyxPath() = default;

void NyxPath::assign(NyxSharedPtr<NyxString> const& path, NyxSharedPtr<NyxString> const& parent)
{
    m_path = copyOf(path);
    m_parent = copyOf(parent);
}

std::string NyxPath::systemPath() const
{
    return utf8Of(m_path);
}

NyxSharedPtr<NyxString> NyxPath::getName() const
{
    return m_path->substring(m_parent->length(), -1);
}

NyxSharedPtr<NyxString> NyxPath::basename(int keepExtension) const
{
    std::string name = utf8Of(getName());
    if (!keepExtension && (!exists() || isFile())) {
        std::size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    if (!name.empty() && name.back() == kDelimiter)
        name.pop_back();
    return stringOf(name);
}

NyxSharedPtr<NyxString> NyxPath::getExtension() const
{
    std::string const path = systemPath();
    std::size_t const dot = path.rfind('.');
    std::size_t const delimiter = path.rfind(kDelimiter);
    bool const inName = dot != std::string::npos && (delimiter == std::string::npos || dot > delimiter);
    if (!inName || dot + 1 == path.size() || (exists() && !isFile()))
        return NyxString::make("");
    return stringOf(path.substr(dot + 1));
}

bool NyxPath::isEmpty() const
{
    return m_path->isEmpty();
}

bool NyxPath::isAbsolutePath() const
{
    return !isEmpty() && systemPath().front() == kDelimiter;
}

bool NyxPath::isDots() const
{
    std::string const name = lastComponent(systemPath());
    return name == "." || name == "..";
}

NyxSharedPtr<NyxString> NyxPath::getAbsolutePath() const
{
    if (isEmpty())
        return NyxString::make("");
    std::string const path = systemPath();
    std::string const base = currentDirectory();
    // Room for the base, a delimiter, the path and the terminator: always enough.
    std::string result(base.size() + path.size() + 2, '\0');
    if (!rel2abs(path.c_str(), base.c_str(), result.data(), result.size()))
        return NyxString::make("");
    result.resize(std::strlen(result.c_str()));
    NyxSharedPtr<NyxString> absolute = stringOf(result);
    if (isDirectory())
        ensureTrailingDelimiter(absolute);
    return absolute;
}

bool NyxPath::access(int how) const
{
    return !isEmpty() && PR_Access(systemPath().c_str(), PRAccessHow(how)) == PR_SUCCESS;
}

bool NyxPath::exists() const
{
    return access(PR_ACCESS_EXISTS);
}

bool NyxPath::isReadable() const
{
    return access(PR_ACCESS_READ_OK);
}

bool NyxPath::isWriteable() const
{
    return access(PR_ACCESS_WRITE_OK);
}

bool NyxPath::getInfo(PRFileInfo64& info) const
{
    return !isEmpty() && PR_GetFileInfo64(systemPath().c_str(), &info) == PR_SUCCESS;
}

bool NyxPath::isFile() const
{
    PRFileInfo64 info;
    return getInfo(info) && info.type == PR_FILE_FILE;
}

bool NyxPath::isDirectory() const
{
    PRFileInfo64 info;
    return getInfo(info) && info.type == PR_FILE_DIRECTORY;
}

long long NyxPath::getSize() const
{
    PRFileInfo64 info;
    return getInfo(info) && info.type != PR_FILE_DIRECTORY ? info.size : 0;
}

long long NyxPath::dateTimeOfLastWrite() const
{
    PRFileInfo64 info;
    return getInfo(info) && info.type != PR_FILE_DIRECTORY ? info.modifyTime : 0;
}

long long NyxPath::dateTimeOfCreation() const
{
    PRFileInfo64 info;
    return getInfo(info) && info.type != PR_FILE_DIRECTORY ? info.creationTime : 0;
}

int NyxPath::setReadOnly(int readOnly) const
{
    struct stat info;
    if (isEmpty() || stat(systemPath().c_str(), &info) != 0)
        return 0;
    mode_t const mode = readOnly == 1 ? info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)
                                      : info.st_mode | S_IWUSR;
    if (mode == info.st_mode)
        return 1;
    return chmod(systemPath().c_str(), mode & 07777) == 0 ? 1 : 0;
}

int NyxPath::createDirectory() const
{
    if (isEmpty())
        return 0;
    if (isDirectory())
        return 1;
    NyxSharedPtr<NyxString> const absolute = getAbsolutePath();
    NyxPath parent(m_parent);
    if (parent.isEmpty()) {
        parent = NyxPath(getParentPath(absolute));
    } else if (!parent.exists() && parent.getAbsolutePath()->compare(*absolute) != 0) {
        if (!parent.createDirectory())
            return 0;
    }
    struct stat info;
    if (!parent.isWriteable() || stat(parent.systemPath().c_str(), &info) != 0)
        return 0;
    // The new directory takes its parent's permission bits, less the file-creation mask.
    if (PR_MkDir(utf8Of(absolute).c_str(), info.st_mode & 07777) == PR_SUCCESS)
        return 1;
    return PR_GetError() == PR_FILE_EXISTS_ERROR && isDirectory() ? 1 : 0;
}

int NyxPath::remove(int recursive) const
{
    if (isEmpty())
        return 0;
    std::string const path = systemPath();
    if (isSymbolicLink(path))
        return unlink(path.c_str()) == 0 ? 1 : 0;
    if (!exists())
        return 1;
    if (isDirectory())
        return removeDirectory(recursive);
    if (recursive == 1)
        setReadOnly(0);
    return isWriteable() && PR_Delete(path.c_str()) == PR_SUCCESS ? 1 : 0;
}

int NyxPath::removeDirectory(int recursive) const
{
    std::string const path = systemPath();
    if (PR_RmDir(path.c_str()) == PR_SUCCESS)
        return 1;
    if (recursive != 1)
        return 0;
    setReadOnly(0);
    NyxDirList listing(NyxSharedPtr<NyxPath>(new NyxPath(*this)));
    // A listed name that holds a backslash has it turned into a delimiter, so the entry's path
    // names some other file (outside the tree for "..\x"); such an entry is left, and the
    // directory with it.
    for (NyxSharedPtr<NyxPath> entry = listing.first(); entry; entry = listing.advance()) {
        if (!entry->isDots() && entry->getName()->find('/') < 0)
            entry->remove(1);
    }
    return PR_RmDir(path.c_str()) == PR_SUCCESS ? 1 : 0;
}

int NyxPath::rename(NyxSharedPtr<NyxString> newName, int overwrite)
{
    if (isEmpty() || !newName || newName->isEmpty())
        return 0;
    NyxPath target(newName);
    if (target.m_parent->isEmpty())
        target = NyxPath(m_parent, newName);
    bool const moved = overwrite == 1 ? replaceTarget(target)
                                      : renameNoReplace(systemPath(), target.systemPath());
    if (!moved)
        return 0;
    assign(target.m_path, target.m_parent);
    return 1;
}

// The system's rename replaces a file or an empty directory in one step. A target it cannot
// replace (a non-empty directory, or one of the other type) is swapped with this path in one step
// and then removed from where this path was, so at no moment is the target gone without the new
// entry in its place.
int NyxPath::replaceTarget(NyxPath const& target) const
{
    std::string const from = systemPath();
    std::string const to = target.systemPath();
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 1;
    if (errno != ENOTEMPTY && errno != EEXIST && errno != EISDIR && errno != ENOTDIR)
        return 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
        return 0;
    NyxPath(m_path).remove(1);
    return 1;
}

NyxSharedPtr<NyxString> NyxPath::getDelimiter()
{
    return NyxString::make(kDelimiter);
}

void NyxPath::canonicalize(NyxSharedPtr<NyxString> text)
{
    if (text)
        text->findAndReplace(NyxString("\\"), NyxString("/"));
}

void NyxPath::ensureTrailingDelimiter(NyxSharedPtr<NyxString> text)
{
    if (text && !text->isEmpty() && !text->endsWith(NyxString("/")))
        text->append(NyxString("/"));
}

NyxSharedPtr<NyxString> NyxPath::getParentPath(NyxSharedPtr<NyxString> text)
{
    return stringOf(parentOf(utf8Of(text)));
}

NyxSharedPtr<NyxPath> NyxPath::getTempDirectory()
{
    char const* variable = PR_GetEnv("TMPDIR");
    NyxSharedPtr<NyxPath> directory(new NyxPath(NyxString::make(variable ? variable : "/tmp")));
    if (!directory->isEmpty() && !directory->exists())
        directory->createDirectory();
    return directory;
}

NyxSharedPtr<NyxPath> NyxPath::getTempFile(NyxSharedPtr<NyxString> prefix,
                                           NyxSharedPtr<NyxString> extension)
{
    int descriptor = -1;
    NyxSharedPtr<NyxPath> path = openTempFile(prefix, extension, descriptor);
    if (descriptor >= 0)
        close(descriptor);
    return path;
}

// mkstemps creates the file with a name no one else holds, in one step, with the unique
// characters kept in front of the extension.
NyxSharedPtr<NyxPath> NyxPath::openTempFile(NyxSharedPtr<NyxString> prefix,
                                            NyxSharedPtr<NyxString> extension, int& descriptor)
{
    descriptor = -1;
    NyxSharedPtr<NyxPath> directory = getTempDirectory();
    if (directory->isEmpty() || !prefix || prefix->isEmpty())
        return NyxSharedPtr<NyxPath>(new NyxPath());
    std::string suffix = utf8Of(extension);
    if (!suffix.empty() && suffix.front() != '.')
        suffix.insert(suffix.begin(), '.');
    NyxPath pattern(directory->getPath(), stringOf(utf8Of(prefix) + "XXXXXX" + suffix));
    std::string name = pattern.systemPath();
    descriptor = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (descriptor < 0)
        return NyxSharedPtr<NyxPath>(new NyxPath());
    return NyxSharedPtr<NyxPath>(new NyxPath(stringOf(name)));
}

bool operator<(NyxSharedPtr<NyxPath> const& left, NyxSharedPtr<NyxPath> const& right)
{
    return left->getAbsolutePath() < right->getAbsolutePath();
}

namespace {

// Appends text to the result of length `used`, keeping room for the terminator.
bool appendFits(char* result, std::size_t& used, unsigned long size, char const* text,
                std::size_t length)
{
    if (used + length >= size)
        return false;
    std::memcpy(result + used, text, length);
    used += length;
    result[used] = '\0';
    return true;
}

} // namespace

char* rel2abs(char const* path, char const* base, char* result, unsigned long size)
{
    if (!path || !base || !result)
        return nullptr;
    std::size_t const pathLength = std::strlen(path);
    std::size_t used = 0;
    if (path[0] == kDelimiter)
        return appendFits(result, used, size, path, pathLength) ? result : nullptr;
    std::size_t const baseLength = std::strlen(base);
    if (base[0] != kDelimiter || size <= 1)
        return nullptr;

    if (std::strcmp(path, ".") == 0 || std::strcmp(path, "./") == 0) {
        if (!appendFits(result, used, size, base, baseLength))
            return nullptr;
        if (used > 1 && result[used - 1] == kDelimiter)
            result[--used] = '\0';
        bool const wantsDelimiter = path[1] == kDelimiter && result[used - 1] != kDelimiter;
        return !wantsDelimiter || appendFits(result, used, size, "/", 1) ? result : nullptr;
    }

    // The end of the part of the base that is kept, moved back one component per "..".
    std::size_t end = baseLength > 0 && base[baseLength - 1] == kDelimiter ? baseLength - 1 : baseLength;
    auto climb = [&] {
        while (end > 0 && base[--end] != kDelimiter) {
        }
    };
    char const* rest = path;
    bool consumedDelimiter = false;
    while (rest[0] == '.') {
        if (std::strncmp(rest, "../", 3) == 0) {
            rest += 3;
            climb();
            consumedDelimiter = true;
        } else if (std::strncmp(rest, "./", 2) == 0) {
            rest += 2;
            consumedDelimiter = true;
        } else if (std::strcmp(rest, "..") == 0) {
            rest += 2;
            climb();
            consumedDelimiter = false;
        } else {
            break;
        }
    }
    if (!appendFits(result, used, size, base, end))
        return nullptr;
    if ((*rest || consumedDelimiter || used == 0) && !appendFits(result, used, size, "/", 1))
        return nullptr;
    return appendFits(result, used, size, rest, std::strlen(rest)) ? result : nullptr;
}
