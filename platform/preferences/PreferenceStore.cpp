#include "platform/preferences/PreferenceStore.h"

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistTree.h"
#include "platform/preferences/PlistXml.h"
#include "platform/serialworker/SerialWorker.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::preferences {
namespace {

namespace fs = std::filesystem;

// Larger files are not preference files; reading them would only cost memory.
constexpr std::uintmax_t maximumFileSize = 16 * 1024 * 1024;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// Guards the kept and pending domains, the folder watch and the writer's failures.
std::mutex g_fileLock;
std::mutex g_domainLock;
std::string g_applicationDomain = "Parlane";

bool isValidDomain(std::string_view domain)
{
    return !domain.empty() && domain != "." && domain != ".." &&
           domain.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool hasNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// What tells one state of a domain file from another: writers replace the file (a new inode), and
// an edit in place changes its size or modification time.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileState of(const struct stat& status)
    {
        return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    bool operator==(const FileState& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The file's root dictionary and the state it was read in: a new dictionary and no state when the
// file is absent, none when it cannot be read. What is not a plain file is not opened for reading,
// so that a pipe in its place holds nothing up.
Plist readDomain(const std::string& file, std::optional<FileState>& state)
{
    state.reset();
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Plist(plist_new_dict()) : nullptr;
    struct stat status {};
    bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                std::uintmax_t(status.st_size) <= maximumFileSize;
    std::string bytes(read ? std::size_t(status.st_size) : 0, '\0');
    for (std::size_t done = 0; read && done < bytes.size();) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        read = n > 0;
        done += read ? std::size_t(n) : 0;
    }
    ::close(fd);
    if (!read)
        return nullptr;
    state = FileState::of(status);
    if (bytes.empty())
        return Plist(plist_new_dict());
    Plist owned(readPlistInput(bytes.data(), bytes.size(), {}, nullptr));
    if (!owned || plist_get_node_type(owned.get()) != PLIST_DICT)
        return nullptr;
    return owned;
}

// Whether the trees hold the same values in the same order: texts and data byte for byte, numbers
// to the last bit, dates to the microsecond.
bool sameTree(plist_t left, plist_t right)
{
    return samePlistTrees(left, right, [](plist_t a, plist_t b) {
        switch (plist_get_node_type(a)) {
        case PLIST_REAL: {
            double realA = 0, realB = 0;
            plist_get_real_val(a, &realA);
            plist_get_real_val(b, &realB);
            return realA == realB || (std::isnan(realA) && std::isnan(realB));
        }
        case PLIST_DATE:
            // The file holds a date to its microsecond: one the program made finer is written to it.
            return plistDateMicroseconds(a) == plistDateMicroseconds(b);
        default:
            return plist_compare_node_value(a, b) != 0;
        }
    });
}

// The file's text for the dictionary, or empty when the text would not read back as the same
// values (one the writer cannot hold): a rewrite changes no value that it was not asked to.
std::string exactXml(plist_t root)
{
    std::string xml = writeXmlPlist(root);
    const Plist back(xml.empty() ? nullptr : readPlistInput(xml.data(), xml.size(), {}, nullptr));
    return back && sameTree(root, back.get()) ? xml : std::string();
}

// The file's text for the dictionary read from it with the changes made, or empty as exactXml.
// libplist's insert of a key into a dictionary of more than 500 nodes hashes every key into a table
// whose buckets keys can be chosen to share, work that grows with the square of their number: the
// file's dictionary only loses the keys changed, and those set are written after its other keys,
// from a dictionary of their own.
std::string changedXml(plist_t root, std::vector<std::pair<std::string, Plist>>& changes)
{
    const Plist set(plist_new_dict());
    for (auto& [key, node] : changes) {
        plist_dict_remove_item(root, key.c_str());
        plist_dict_remove_item(set.get(), key.c_str());
        if (node)
            plist_dict_set_item(set.get(), key.c_str(), node.release());
    }
    std::string xml = exactXml(root);
    if (xml.empty() || plist_dict_get_size(set.get()) == 0)
        return xml;
    const std::string added = exactXml(set.get());
    // Both texts are the writer's: the dictionary's entries stand between its first "<dict>" line
    // and its last "</dict>" line, and an empty one is "<dict/>".
    constexpr std::string_view open = "<dict>\n", close = "</dict>\n</plist>\n", empty = "<dict/>\n</plist>\n";
    const std::size_t from = added.find(open), to = added.rfind(close);
    const bool wasEmpty = xml.ends_with(empty);
    if (from == std::string::npos || to == std::string::npos || !(wasEmpty || xml.ends_with(close)))
        return std::string();
    const std::string_view entries = std::string_view(added).substr(from + open.size(), to - from - open.size());
    if (wasEmpty)
        xml.replace(xml.size() - empty.size(), empty.size(), std::string(open).append(entries).append(close));
    else
        xml.insert(xml.size() - close.size(), entries);
    return xml;
}

// Whether the node reads back from the file as it is: a change the file cannot hold would keep its
// domain from being written.
bool fileHolds(plist_t node)
{
    const Plist holder(plist_new_dict());
    plist_dict_set_item(holder.get(), "", plist_copy(node));
    return !exactXml(holder.get()).empty();
}

// A domain file that is not read, or not written back, is left as it is and reported once for
// each state of it: a change of the file (by the user, say) is reported anew. Under g_fileLock.
void reportRefusal(const std::string& file, const std::optional<FileState>& state, const std::string& reason)
{
    static auto* reported = new std::map<std::string, std::optional<FileState>>;  // never destroyed at exit
    if (const auto was = reported->find(file); was != reported->end() && was->second == state)
        return;
    if (reported->size() >= 64)
        reported->clear();
    (*reported)[file] = state;
    std::fprintf(stderr, "preferences: %s is left as it is, %s; the changes to it are kept in memory and written once it can be\n",
                 file.c_str(), reason.c_str());
}

constexpr const char* unreadable = "since it cannot be read";

// The domains as last read or written, so that a read costs one stat while the file stays as it
// was; under g_fileLock. A program has a handful of domains; the bound guards against callers
// naming ever new ones.
struct CachedDomain {
    FileState state;
    Plist root;
};
constexpr std::size_t maximumCachedDomains = 64;
std::uint64_t g_lastGeneration = 0;  // under g_fileLock
std::map<std::string, CachedDomain>& cachedDomains()
{
    static auto* domains = new std::map<std::string, CachedDomain>;  // never destroyed at exit
    return *domains;
}

void keepDomain(const std::string& file, const FileState& state, Plist root)
{
    auto& domains = cachedDomains();
    if (domains.size() >= maximumCachedDomains && !domains.count(file))
        domains.clear();
    domains[file] = {state, std::move(root)};
}

// The file's root dictionary, read again only when the file changed: an empty one when the file
// is absent, none when it cannot be read. The caller holds g_fileLock; the dictionary stays the
// cache's.
plist_t domainOf(const std::string& file)
{
    static const Plist absent(plist_new_dict());
    auto& domains = cachedDomains();
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        domains.erase(file);
        return errno == ENOENT ? absent.get() : nullptr;
    }
    if (const auto kept = domains.find(file); kept != domains.end() && kept->second.state == FileState::of(status))
        return kept->second.root.get();
    std::optional<FileState> state;
    Plist root = readDomain(file, state);
    if (!root)
        reportRefusal(file, state, unreadable);
    if (!root || !state) {
        domains.erase(file);
        return root ? absent.get() : nullptr;
    }
    plist_t const read = root.get();
    keepDomain(file, *state, std::move(root));
    return read;
}

// Watches the store's folders, so that one non-blocking read tells whether any file in them may
// have changed (the kernel queues the event before the writer's call returns). Under g_fileLock.
class FolderWatch {
public:
    // The generation of everything in the folder: the same while nothing in it changed, a new one
    // after any change, and a new one at every call while the folder cannot be watched (absent,
    // or no watch left).
    std::uint64_t generation(const std::string& folder)
    {
        if (fd_ < 0)
            fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return ++g_lastGeneration;
        if (drainEvents())
            generation_ = ++g_lastGeneration;
        drainedAt_ = std::chrono::steady_clock::now();
        if (watches_.count(folder))
            return generation_;
        if (watches_.size() >= maximumCachedDomains)
            forgetWatches();
        constexpr std::uint32_t changes = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
        const int watch = inotify_add_watch(fd_, folder.c_str(), changes | IN_ONLYDIR);
        generation_ = ++g_lastGeneration;  // what changed before the watch is not known
        if (watch < 0)
            return generation_;
        watches_[folder] = watch;
        return generation_;
    }

    // As generation(), but the events drained less than a millisecond ago stand for the folder's
    // state, so that a caller on a busy path makes no system call each time: a change from outside
    // the process's stores may show that much late; the stores' own writes show at once.
    std::uint64_t recentGeneration(const std::string& folder)
    {
        constexpr auto recentEnough = std::chrono::milliseconds(1);
        if (std::chrono::steady_clock::now() - drainedAt_ < recentEnough && watches_.count(folder))
            return generation_;
        return generation(folder);
    }
    // A store of the process changed a domain or replaced its file: the generation moves at once,
    // and the next call of either looks at the events.
    void changed()
    {
        generation_ = ++g_lastGeneration;
        drainedAt_ = {};
    }

    // In a child after fork: the watch is the parent's too, and reading its events would take
    // them from the parent; the child makes one of its own at its next call.
    void leaveToParent()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        watches_.clear();
        changed();
    }

private:
    // True when any event was queued; a folder whose watch ended is watched again at its next use.
    bool drainEvents()
    {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            any = true;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                    forgetWatch(event->wd);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return any;
    }
    void forgetWatch(int watch)
    {
        for (auto kept = watches_.begin(); kept != watches_.end(); ++kept)
            if (kept->second == watch) {
                inotify_rm_watch(fd_, watch);
                watches_.erase(kept);
                return;
            }
    }
    void forgetWatches()
    {
        for (const auto& [folder, watch] : watches_)
            inotify_rm_watch(fd_, watch);
        watches_.clear();
    }

    int fd_ = -1;
    std::uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point drainedAt_;
    std::map<std::string, int> watches_;
};

FolderWatch& folderWatch()
{
    static auto* watch = new FolderWatch;  // never destroyed at exit
    return *watch;
}

// Why a domain file could not be written: the step that failed and its errno.
struct WriteFailure {
    const char* step = nullptr;  // none when nothing failed
    int error = 0;
};

WriteFailure failedAt(const char* step)
{
    return {step, errno};
}

// Writes the text to a temporary file beside the target, renames it over the target and syncs the
// folder, so that readers see the old file or the new one, never a part, and a crash after the
// write leaves the new one; the new file's state goes to `state`.
WriteFailure writeDomain(const std::string& file, const std::string& xml, FileState& state)
{
    std::string temporary = file + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failedAt("making a file beside it");
    WriteFailure failure;
    for (std::size_t done = 0; !failure.step && done < xml.size();) {
        const ssize_t n = ::write(fd, xml.data() + done, xml.size() - done);
        if (n <= 0)
            failure = failedAt("writing the file beside it");
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    struct stat status {};
    if (!failure.step && (::fsync(fd) != 0 || ::fstat(fd, &status) != 0))
        failure = failedAt("syncing the file beside it");
    if (::close(fd) != 0 && !failure.step)
        failure = failedAt("closing the file beside it");
    if (!failure.step && std::rename(temporary.c_str(), file.c_str()) != 0)
        failure = failedAt("renaming the file beside it");
    if (failure.step) {
        std::remove(temporary.c_str());
        return failure;
    }
    state = FileState::of(status);
    // The rename is in the folder: until the folder is synced, a crash can bring the old file back.
    // A file system that cannot sync a folder (EINVAL) keeps it as it keeps the file.
    const int folder = ::open(fs::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return failedAt("opening its folder to sync it");
    if (::fsync(folder) != 0 && errno != EINVAL)
        failure = failedAt("syncing its folder");
    ::close(folder);
    return failure;
}

// The lock files that the process's writers hold open, which a child closes at its fork: a lock
// belongs to the open file, which the child shares, and a child that kept it would hold the domain
// from its own writer and from the parent's for as long as it lives. Opened, closed and listed
// under g_lockFilesLock, which a fork holds.
std::mutex g_lockFilesLock;
std::vector<int>& openLockFiles()
{
    static auto* files = new std::vector<int>;  // never destroyed at exit
    return *files;
}

// Orders the read, change and replacement of a domain file among the processes that write it: an
// exclusive lock on a file beside it, held while it lives. The lock file is opened without waiting
// and used only when it is a regular file, so that a pipe or a device in its place holds nothing up.
class DomainFileLock {
public:
    explicit DomainFileLock(const std::string& file)
    {
        {
            std::lock_guard lock(g_lockFilesLock);
            fd_ = ::open((file + ".lock").c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                failure_ = failedAt("opening its lock file");
                return;
            }
            openLockFiles().push_back(fd_);
        }
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            failure_ = failedAt("looking at its lock file");
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            regular_ = false;
            return;
        }
        int locked = -1;
        while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0)
            failure_ = failedAt("locking its lock file");
    }
    ~DomainFileLock()
    {
        if (fd_ < 0)
            return;
        std::lock_guard lock(g_lockFilesLock);
        std::erase(openLockFiles(), fd_);
        ::close(fd_);
    }
    DomainFileLock(const DomainFileLock&) = delete;
    DomainFileLock& operator=(const DomainFileLock&) = delete;

    // Whether the lock is held: the lock file is a regular file and nothing failed.
    bool held() const { return regular_ && !failure_.step; }
    // A lock file of another kind is not locked, nor waited for.
    bool regular() const { return regular_; }
    const WriteFailure& failure() const { return failure_; }

    // In a child at its fork: the parent's writer holds these, not the child.
    static void closeParentsLocks()
    {
        for (const int fd : openLockFiles())
            ::close(fd);
        openLockFiles().clear();
    }

private:
    int fd_ = -1;
    WriteFailure failure_;
    bool regular_ = true;
};

// Changes of the domains not yet on disk, by file and key: the node stored, or none for a
// removal. They are the truth for reads until the writer has put them into the file. Under
// g_fileLock.
struct Change {
    Plist node;
    std::uint64_t number = 0;  // orders the changes of the process
};
using Changes = std::map<std::string, Change>;
std::uint64_t g_lastChange = 0;
std::map<std::string, Changes>& pendingDomains()
{
    static auto* domains = new std::map<std::string, Changes>;  // never destroyed at exit
    return *domains;
}

// Writes the changed domains on a thread of its own, so that no caller waits on the disk: the
// changes of a domain made while its file is being written go together into the next write.
// Whatever is pending is written when the process exits through exit() or main's return.
class DomainWriter {
public:
    static DomainWriter& shared()
    {
        static auto* writer = new DomainWriter;  // never destroyed at exit: the exit hook uses it
        return *writer;
    }

    // Queues the file's pending changes; the caller holds g_fileLock.
    void queue(const std::string& file)
    {
        if (!std::exchange(exitHooked_, true))
            std::atexit([] { shared().synchronize(); });
        failed_.erase(file);
        worker_.postUnlessWaiting(file, [this, file] { write(file); });
    }

    // Writes everything pending, again what failed; false when something could not be written.
    bool synchronize()
    {
        {
            std::lock_guard lock(g_fileLock);
            const auto failed = std::exchange(failed_, {});  // the others are queued or being written
            for (const auto& [file, _] : failed)
                queue(file);
        }
        worker_.waitForIdle();
        std::lock_guard lock(g_fileLock);
        return failed_.empty();
    }

    void setHook(std::function<void()> hook) { worker_.setHook(std::move(hook)); }
    void setLockedHook(std::function<void()> hook)
    {
        std::lock_guard lock(g_fileLock);
        lockedHook_ = std::move(hook);
    }

private:
    // What became of one replacement of a domain file.
    struct Replacement {
        Plist root;                      // the dictionary written, or none
        FileState state;                 // the new file's, when written
        std::optional<FileState> read;   // the state of the file it was made from
        std::string refusal;             // why the file there is left as it is
        WriteFailure failure;            // else why it could not be written
        bool overtaken = false;          // or another writer replaced it at once
    };

    // The file read anew with the changes made, written and read back, under the domain's lock, so
    // that no writer of another process comes between the read and the replacement. The file there
    // is left as it is when it cannot be read, or when the new text would not read back as the
    // values it is made of.
    static Replacement replace(const std::string& file, std::vector<std::pair<std::string, Plist>>& changes,
                               const std::function<void()>& lockedHook)
    {
        Replacement replacement;
        const DomainFileLock domainLock(file);
        if (!domainLock.held()) {
            replacement.failure = domainLock.failure();
            if (!domainLock.regular())
                replacement.refusal = "since its lock file, " + file + ".lock, is not a regular file";
            return replacement;
        }
        if (lockedHook)
            lockedHook();
        // Parsed anew, not copied from the kept one: libplist copies a text only up to its first
        // NUL while keeping the length it read, and writing such a copy reads past it.
        Plist root = readDomain(file, replacement.read);
        if (!root) {
            replacement.refusal = unreadable;
            return replacement;
        }
        const std::string xml = changedXml(root.get(), changes);
        root = Plist(xml.empty() ? nullptr : readPlistInput(xml.data(), xml.size(), {}, nullptr));
        if (!root) {
            replacement.refusal = "since a value in it or in its changes would not be written as it is";
            return replacement;
        }
        // The writer's text may be longer than the file it was read from: one the store could not
        // read back would lose the whole domain.
        if (xml.size() > maximumFileSize) {
            replacement.refusal = "since with its changes it would be larger than a domain file is read";
            return replacement;
        }
        if ((replacement.failure = writeDomain(file, xml, replacement.state)).step)
            return replacement;
        // Read back while the lock is held: only a writer that takes no lock can have come between.
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0 || !(FileState::of(status) == replacement.state)) {
            replacement.overtaken = true;
            return replacement;
        }
        replacement.root = std::move(root);
        return replacement;
    }

    // The file's pending changes written and kept; the changes made meanwhile stay pending. A
    // change stays pending until the file read after the replacement holds it. A failure is
    // logged and left pending for the next change or synchronize().
    void write(const std::string& file)
    {
        std::unique_lock lock(g_fileLock);
        const auto pending = pendingDomains().find(file);
        if (pending == pendingDomains().end())
            return;
        std::vector<std::pair<std::string, Plist>> changes;
        for (const auto& [key, change] : pending->second)
            changes.emplace_back(key, Plist(change.node ? plist_copy(change.node.get()) : nullptr));
        const std::uint64_t written = g_lastChange;
        const std::function<void()> lockedHook = lockedHook_;
        lock.unlock();

        Replacement replacement = replace(file, changes, lockedHook);
        lock.lock();

        folderWatch().changed();
        const bool done = replacement.root != nullptr;
        // The folder is made at each change; one removed since went with what it held.
        const WriteFailure& failure = replacement.failure;
        const bool folderGone = failure.error == ENOENT && !fs::exists(fs::path(file).parent_path());
        if (!replacement.refusal.empty())
            reportRefusal(file, replacement.read, replacement.refusal);
        else if (replacement.overtaken)
            std::fprintf(stderr, "preferences: cannot write %s: another writer replaced it at once\n", file.c_str());
        else if (!done)
            std::fprintf(stderr, "preferences: cannot write %s: %s: %s%s\n", file.c_str(), failure.step,
                         std::strerror(failure.error), folderGone ? "; its folder was removed, so the change is dropped" : "");
        if (!done && !folderGone) {
            failed_[file] = true;
            return;
        }
        std::erase_if(pending->second, [written](const auto& entry) { return entry.second.number <= written; });
        if (pending->second.empty())
            pendingDomains().erase(pending);
        if (done)
            keepDomain(file, replacement.state, std::move(replacement.root));
    }

    // Under g_fileLock.
    std::map<std::string, bool> failed_;
    std::function<void()> lockedHook_;
    bool exitHooked_ = false;
    platform::SerialWorker worker_;
};

// A fork waits while a thread of the parent holds g_fileLock, so that the child gets the store's
// state whole and the lock free, and while the writer opens or closes a lock file, so that the
// child closes every one the parent's writer holds. Set after the handlers of the writer's worker,
// which so come after these in a fork's preparation: the lock is taken before the worker's, as
// queue() takes it.
[[maybe_unused]] const bool g_forkSafe = [] {
    DomainWriter::shared();
    return ::pthread_atfork(
               [] {
                   g_fileLock.lock();
                   g_lockFilesLock.lock();
               },
               [] {
                   g_lockFilesLock.unlock();
                   g_fileLock.unlock();
               },
               [] {
                   DomainFileLock::closeParentsLocks();
                   folderWatch().leaveToParent();
                   g_lockFilesLock.unlock();
                   g_fileLock.unlock();
               }) == 0;
}();

// The change's node (none for a removal) when the key has one pending; the caller holds
// g_fileLock.
const Change* pendingChange(const std::string& file, const std::string& key)
{
    const auto pending = pendingDomains().find(file);
    if (pending == pendingDomains().end())
        return nullptr;
    const auto change = pending->second.find(key);
    return change == pending->second.end() ? nullptr : &change->second;
}

// Keeps the change for the writer; the caller holds g_fileLock. False when the folder cannot be
// made.
bool changeDomain(const std::string& file, const std::string& key, Plist node)
{
    std::error_code error;
    fs::create_directories(fs::path(file).parent_path(), error);
    if (error)
        return false;
    pendingDomains()[file][key] = {std::move(node), ++g_lastChange};
    folderWatch().changed();
    DomainWriter::shared().queue(file);
    return true;
}

plist_t makeNode(const Value& value)
{
    struct Maker {
        plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
        plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<uint64_t>(v)); }
        plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
        plist_t operator()(double v) const { return plist_new_real(v); }
        plist_t operator()(const Data& v) const
        {
            return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
        }
    };
    return std::visit(Maker{}, value);
}

std::optional<Value> valueOf(plist_t node)
{
    std::optional<Value> value;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // libplist's XML reader can report a text longer than the bytes it keeps (for input that
        // is not UTF-8); the text ends at its NUL, so strlen bounds it.
        const char* text = plist_get_string_ptr(node, nullptr);
        value.emplace(std::in_place_type<std::string>, text ? text : "");
        break;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        value.emplace(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(number));
        break;
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        value.emplace(std::in_place_type<bool>, flag != 0);
        break;
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        value.emplace(std::in_place_type<double>, real);
        break;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        value.emplace(std::in_place_type<Data>, bytes, bytes ? bytes + length : bytes);
        break;
    }
    default:
        break;
    }
    return value;
}

// The folder as text: a read looks it up each time, since the environment may change, and
// builds no path object for it.
std::string defaultDirectoryText()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::string(config) + "/Parlane/Preferences";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/Parlane/Preferences";
}

} // namespace

PreferenceStore::PreferenceStore(std::filesystem::path directory) : directory_(directory.native()) {}

std::filesystem::path PreferenceStore::defaultDirectory()
{
    return defaultDirectoryText();
}

PreferenceStore& PreferenceStore::shared()
{
    static PreferenceStore store;
    return store;
}

std::string PreferenceStore::applicationDomain()
{
    std::lock_guard lock(g_domainLock);
    return g_applicationDomain;
}

void PreferenceStore::setApplicationDomain(std::string domain)
{
    std::lock_guard lock(g_domainLock);
    g_applicationDomain = std::move(domain);
}

std::optional<std::string> PreferenceStore::fileOf(std::string_view domain) const
{
    if (!isValidDomain(domain))
        return std::nullopt;
    std::string file = directory_ ? *directory_ : defaultDirectoryText();
    if (!file.empty() && file.back() != '/')
        file += '/';
    return file.append(domain).append(".plist");
}

std::optional<Value> PreferenceStore::get(std::string_view domain, std::string_view key) const
{
    const Plist node(copyNode(domain, key));
    return node ? valueOf(node.get()) : std::nullopt;
}

bool PreferenceStore::set(std::string_view domain, std::string_view key, const Value& value)
{
    if (const auto* text = std::get_if<std::string>(&value); text && hasNul(*text))
        return false;
    const Plist node(makeNode(value));
    return setNode(domain, key, node.get());
}

plist_t PreferenceStore::copyNode(std::string_view domain, std::string_view key) const
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key))
        return nullptr;
    const std::string name(key);
    std::lock_guard lock(g_fileLock);
    if (const Change* change = pendingChange(*file, name))
        return change->node ? plist_copy(change->node.get()) : nullptr;
    const plist_t root = domainOf(*file);
    if (!root)
        return nullptr;
    const plist_t node = plist_dict_get_item(root, name.c_str());
    return node ? plist_copy(node) : nullptr;
}

namespace {

// What the watch answers for the store's folder, named without a copy of the store's own.
template <typename Ask>
std::uint64_t askFolderWatch(const std::optional<std::string>& directory, Ask ask)
{
    const std::string fallback = directory ? std::string() : defaultDirectoryText();
    std::lock_guard lock(g_fileLock);
    return (folderWatch().*ask)(directory ? *directory : fallback);
}

} // namespace

std::uint64_t PreferenceStore::generation() const
{
    return askFolderWatch(directory_, &FolderWatch::generation);
}

std::uint64_t PreferenceStore::recentGeneration() const
{
    return askFolderWatch(directory_, &FolderWatch::recentGeneration);
}

bool PreferenceStore::setNode(std::string_view domain, std::string_view key, plist_t node)
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key) || node == nullptr || !fileHolds(node))
        return false;
    std::lock_guard lock(g_fileLock);
    return changeDomain(*file, std::string(key), Plist(plist_copy(node)));
}

bool PreferenceStore::remove(std::string_view domain, std::string_view key)
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key))
        return false;
    const std::string name(key);
    std::lock_guard lock(g_fileLock);
    const plist_t current = domainOf(*file);
    const Change* change = pendingChange(*file, name);
    // A removal from a file that cannot be read waits as a change does.
    const bool absent = change ? !change->node : current && !plist_dict_get_item(current, name.c_str());
    return absent || changeDomain(*file, name, nullptr);
}

bool PreferenceStore::synchronize()
{
    return DomainWriter::shared().synchronize();
}

void PreferenceStore::holdWritesForTesting(std::function<void()> hook)
{
    DomainWriter::shared().setHook(std::move(hook));
}

void PreferenceStore::holdLockedWritesForTesting(std::function<void()> hook)
{
    DomainWriter::shared().setLockedHook(std::move(hook));
}

} // namespace platform::preferences
