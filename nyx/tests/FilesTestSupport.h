#pragma once

// A scratch directory for tests that touch the file system, made fresh for each test and
// removed with everything in it at the end, through the standard library rather than the code
// under test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "nyx/Common/NyxString.h"

namespace filestest {

inline std::string utf8(NyxSharedPtr<NyxString const> const& text) {
    if (!text)
        return "<none>";
    auto bytes = text->toUTF8();
    return std::string(bytes->data() ? bytes->data() : "", bytes->length());
}

inline NyxSharedPtr<NyxString> str(std::string const& text) {
    return NyxString::make(text.data(), static_cast<unsigned int>(text.size()));
}

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nyxfiles-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "cannot make a scratch directory";
        m_root = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        // Read-only entries left by a test must not keep the directory from going.
        for (auto const& entry : std::filesystem::recursive_directory_iterator(m_root, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }
    ScratchDirectory(ScratchDirectory const&) = delete;
    ScratchDirectory& operator=(ScratchDirectory const&) = delete;

    std::string root() const { return m_root.string(); }
    std::string at(std::string const& relative) const { return (m_root / relative).string(); }

    // Writes the bytes as the whole file, creating its directories.
    std::string write(std::string const& relative, std::string const& bytes) const {
        std::filesystem::path path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    static std::string read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_root;
};

}  // namespace filestest
