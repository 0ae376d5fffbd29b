// The file writer of the log: a ring of numbered, size-limited files in one directory.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

// Lays out and writes one line at a time, flushing each, and moves on to the next file of the
// ring when the current one reaches its size limit. Not thread-safe: the log core serialises
// every call under its own lock.
class OrvLogAppender {
public:
  static constexpr uint32_t kMinimumSize = 10240;
  // An upper bound on the ring, so that a wild count cannot make the constructor scan or
  // remember billions of paths.
  static constexpr uint32_t kMaximumCount = 1000;

  // Slot i lives at directory + name + "_" + i + extension. A count of 0 gives a ring of one
  // file and a count above kMaximumCount is lowered to it; a maximum size below kMinimumSize is
  // raised to it. Continues the most recently written file unless it is nearly full.
  OrvLogAppender(const char* name, const char* extension, const std::string& directory,
                 uint32_t count, uint32_t maximum_size);
  ~OrvLogAppender();
  OrvLogAppender(const OrvLogAppender&) = delete;
  OrvLogAppender& operator=(const OrvLogAppender&) = delete;

  // Closes the current file and opens the current slot's file for appending; on failure the
  // appender has no file and writes to standard output.
  void open();
  void close();

  // Writes "time [L] [module - context - function] message\n", flushes, and rolls when the
  // current file has reached the maximum size.
  void append(const char* module, const char* submodule, const char* context, int level,
              const char* format, va_list args);

  // The local time of day as "HH:MM:SS.mmm", truncated to the buffer.
  static void GetDateTime(char* buffer, size_t size);
  // Nanoseconds since 1970, so that files written within one second still order; 0 when the
  // file cannot be read.
  static int64_t get_time_of_last_write(const std::string& path);
  static bool file_exists(const std::string& path);

  // The function name that a line shows for a submodule holding a function signature.
  static std::string_view function_name(std::string_view submodule);

private:
  void put(const char* text, size_t length);
  void put(char c);
  void advance();
  void roll();

  FILE* file_ = nullptr;
  uint32_t written_ = 0;
  uint32_t maximum_size_;
  uint32_t count_;
  uint32_t current_index_ = 0;
  std::map<int, std::string> paths_;
};
