#pragma once
// The scratch preference home of a test, which every fixture of the test shares: the first one
// made creates a folder and points XDG_CONFIG_HOME at it, those made while it lives join it, and
// the last to go lands the store's writes, removes the folder and points the variable back where
// it pointed. So what each fixture sets holds for the whole test, whichever others it is combined
// with, and host programs the test starts read all of it. Nothing here needs the test framework.

#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/preferences/PreferenceStore.h"

namespace parlane_test {

class ScratchHome {
public:
    // The label names the folder when this fixture is the one that makes it; a character other
    // than a letter, a digit, '-' or '_' (a test's parameter follows a '/') stands as '_'.
    explicit ScratchHome(std::string label = "preferences")
    {
        for (char& c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
                c = '_';
        Shared& home = shared();
        std::lock_guard hold(home.lock);
        if (home.users > 0) {
            ++home.users;
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / ("parlane-" + label + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no scratch preference folder could be made in " + pattern);
        const char* before = std::getenv("XDG_CONFIG_HOME");
        home.before = before ? std::optional<std::string>(before) : std::nullopt;
        home.path = pattern;
        home.users = 1;
        ::setenv("XDG_CONFIG_HOME", home.path.c_str(), 1);
    }
    ~ScratchHome()
    {
        Shared& home = shared();
        std::lock_guard hold(home.lock);
        if (--home.users > 0)
            return;
        platform::preferences::PreferenceStore::synchronize(); // before the folder goes with what it holds
        if (home.before)
            ::setenv("XDG_CONFIG_HOME", home.before->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(home.path, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& path() const { return shared().path; }

private:
    struct Shared {
        std::mutex lock;
        int users = 0;
        std::string path;
        std::optional<std::string> before;
    };
    static Shared& shared()
    {
        static Shared home;
        return home;
    }
};

} // namespace parlane_test
