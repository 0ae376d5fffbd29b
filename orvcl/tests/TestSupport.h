// Shared by the common library's tests: a scratch folder, the log captured into it, and bounded
// waits for work done on other threads.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "orvlog/orvlog.h"
#include "testing/ScratchHome.h"

namespace orvcl_test {

constexpr auto bound = std::chrono::seconds(10);

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvcl_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every line the media-side log writes while the object lives, at every level.
class CapturedLog {
public:
    CapturedLog() { orvlog_configure((dir_.path() + "/").c_str(), "test", ".log", 1, 1, 16 * 1024 * 1024); }
    ~CapturedLog() { orvlog_cleanup(); }

    std::string text() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            all += content.str();
        }
        return all;
    }

    bool contains(const std::string& text) const { return this->text().find(text) != std::string::npos; }

private:
    TempDir dir_;
};

// The test's scratch preference home, shared with the other fixtures of the test.
using ScratchPreferences = parlane_test::ScratchHome;

// Waits (bounded) until something has read the manual clock more than `seen` times.
template <class Clock>
bool read_since(const Clock& clock, unsigned long seen)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (clock.readings() <= seen) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

template <class T>
bool ready(std::future<T>& f)
{
    return f.wait_for(bound) == std::future_status::ready;
}

} // namespace orvcl_test
