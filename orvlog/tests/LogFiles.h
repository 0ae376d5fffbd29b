// Helpers shared by the log's tests: a scratch directory and reading back what was written.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvlog_test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvlog_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory as the log takes it, ending with the separator.
  std::string dir() const { return path_ + "/"; }
  std::string file(const std::string& name) const { return dir() + name; }

private:
  std::string path_;
};

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether the text starts with a time stamp "HH:MM:SS.mmm".
inline bool starts_with_time(std::string_view text) {
  constexpr std::string_view layout = "00:00:00.000";
  if (text.size() < layout.size()) return false;
  for (size_t i = 0; i < layout.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (layout[i] == '0' ? !digit : text[i] != layout[i]) return false;
  }
  return true;
}

// The line without its time stamp, or "bad time stamp: <line>".
inline std::string without_time(const std::string& line) {
  if (!starts_with_time(line)) return "bad time stamp: " + line;
  return line.substr(12);
}

}  // namespace orvlog_test
