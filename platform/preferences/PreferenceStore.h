#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::preferences {

using Data = std::vector<std::uint8_t>;
// A stored value: text, integer, boolean, real or raw bytes.
using Value = std::variant<std::string, std::int64_t, bool, double, Data>;

// Preferences by domain and key. Each domain is one XML property-list file, "<domain>.plist",
// read again whenever the file changed (so changes by other writers show; a read of an unchanged
// file costs one stat). A change shows to every read of the process at once and is written by a
// thread of the process's own, right away, replacing the file atomically (its folder synced after
// the rename); changes made while
// the domain's file is being written go into the next write together; the processes that write a
// domain take turns (a lock on "<domain>.plist.lock" beside it, from the read to the rename; a lock
// file that is not a regular file leaves the domain's file as it is, as an unreadable one), and
// a change stays pending until the file read back after its rename is the one written. What is
// pending is written by synchronize() and when the process exits.
// A domain file that cannot be read, or that would not be written back with every value as it is
// (a value the writer cannot hold), is left as it is and reported once in the log: the changes to
// it show to the process's reads and wait, and are written once the file can be (it is removed or
// mended); synchronize() is false meanwhile.
// A child forked while the parent's threads use the store starts with the store whole, a watch of
// the folder of its own, the changes the parent had pending (the parent writes them), and none of
// the domain locks the parent's writer holds.
// A domain name must be usable as a file name: not empty, not "." or "..", without "/" or NUL.
class PreferenceStore {
public:
    // A store in the given folder.
    explicit PreferenceStore(std::filesystem::path directory);
    // A store in defaultDirectory(), looked up again on every call.
    PreferenceStore() = default;

    // $XDG_CONFIG_HOME/Parlane/Preferences, or ~/.config/Parlane/Preferences.
    static std::filesystem::path defaultDirectory();
    // The store the whole process shares.
    static PreferenceStore& shared();

    // The domain of the running application, shared by the media side's settings and the
    // application's user defaults; "Parlane" until the application names its own.
    static std::string applicationDomain();
    static void setApplicationDomain(std::string domain);

    // The value, or none when the domain, the file or the key is missing or unreadable, or the
    // stored value is of a kind not listed in Value.
    std::optional<Value> get(std::string_view domain, std::string_view key) const;
    // Stores the value; false when the domain or key is not valid, a text holds a NUL or its
    // folder cannot be made. A write that fails later is logged and tried again at the domain's
    // next change and at synchronize().
    bool set(std::string_view domain, std::string_view key, const Value& value);
    // Any property-list value, arrays and dictionaries included, for callers that keep values of
    // their own kinds (the application's user defaults). copyNode gives a node that the caller
    // frees with plist_free, null as get() gives none; setNode stores a copy of the node and fails
    // as set() does, and for a node that would not read back from the file as it is (a kind the
    // file has no form for, such as an archive's reference).
    plist_t copyNode(std::string_view domain, std::string_view key) const;
    bool setNode(std::string_view domain, std::string_view key, plist_t node);
    // A number that stays the same while every domain file of the store does and changes at any
    // write, replacement, edit or removal in the store's folder, by this process or another (the
    // folder is watched, so a call costs one non-blocking read); a new one at every call while the
    // folder cannot be watched. Lets callers keep values they derived from the store.
    std::uint64_t generation() const;
    // The same, for callers that read on every event (a received message's alerts): a change made
    // outside this process's stores may show up to a millisecond late, and most calls then make
    // no system call; the stores' own writes show at once.
    std::uint64_t recentGeneration() const;
    // Removes the key; true when it is absent afterwards.
    bool remove(std::string_view domain, std::string_view key);

    // Waits until every change of the process's stores is on disk, trying again what failed;
    // false when something could not be written.
    static bool synchronize();
    // Runs the hook on the writing thread before each write, so that a test can hold the writer;
    // an empty one ends that.
    static void holdWritesForTesting(std::function<void()> hook);
    // Runs the hook on the writing thread in each write while it holds the domain's lock, before it
    // reads the file; an empty one ends that.
    static void holdLockedWritesForTesting(std::function<void()> hook);

private:
    std::optional<std::string> fileOf(std::string_view domain) const;

    std::optional<std::string> directory_;
};

} // namespace platform::preferences
