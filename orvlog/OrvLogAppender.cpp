#include "orvlog/OrvLogAppender.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* LogLevelStr[] = {" [A] ", " [Z] ", " [D] ", " [I] ",
                                       " [W] ", " [E] ", " [F] ", " [O] "};
constexpr size_t kTagLength = 5;
// Written for a level that has no tag, so that such a line still keeps the layout.
constexpr const char* kUnknownLevelTag = " [?] ";

const char* level_tag(int level) {
  return level >= 0 && level < 8 ? LogLevelStr[level] : kUnknownLevelTag;
}

void put_two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// A file is nearly full when less than 5% of the maximum is left; it is then not continued.
bool nearly_full(uint32_t written, uint32_t maximum_size) {
  return written != 0 && written + 0.05 * maximum_size >= maximum_size;
}

uint32_t file_length(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : 0;
  std::fclose(file);
  return length > 0 ? static_cast<uint32_t>(std::min<long>(length, UINT32_MAX)) : 0;
}

}  // namespace

OrvLogAppender::OrvLogAppender(const char* name, const char* extension,
                               const std::string& directory, uint32_t count,
                               uint32_t maximum_size)
    : maximum_size_(std::max(maximum_size, kMinimumSize)),
      count_(std::clamp<uint32_t>(count, 1, kMaximumCount)) {
  std::string stem = directory + (name ? name : "") + "_";
  const char* suffix = extension ? extension : "";
  bool found = false;
  int64_t newest = 0;
  for (uint32_t slot = 0; slot < count_; ++slot) {
    const std::string& path = paths_[slot] = stem + std::to_string(slot) + suffix;
    if (!file_exists(path)) continue;
    // The most recently written file is continued; among equal times the lowest slot wins.
    int64_t modified = get_time_of_last_write(path);
    if (!found || modified > newest) {
      found = true;
      newest = modified;
      current_index_ = slot;
    }
  }
  if (found) written_ = file_length(paths_[current_index_]);
  if (nearly_full(written_, maximum_size_)) {
    advance();
    if (file_exists(paths_[current_index_])) std::remove(paths_[current_index_].c_str());
  }
  open();
  if (file_ && written_ != 0) std::fseek(file_, written_, SEEK_SET);
}

OrvLogAppender::~OrvLogAppender() { close(); }

void OrvLogAppender::open() {
  close();
  file_ = std::fopen(paths_[current_index_].c_str(), "a+b");
  // Only this appender uses the stream, under the log's lock: stdio need not lock it again.
  if (file_) ::__fsetlocking(file_, FSETLOCKING_BYCALLER);
}

void OrvLogAppender::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void OrvLogAppender::put(const char* text, size_t length) {
  if (!file_) {
    ::fwrite_unlocked(text, 1, length, stdout);
    return;
  }
  written_ += static_cast<uint32_t>(::fwrite_unlocked(text, 1, length, file_));
}

void OrvLogAppender::put(char c) {
  if (::putc_unlocked(c, file_ ? file_ : stdout) != EOF && file_) ++written_;
}

void OrvLogAppender::append(const char* module, const char* submodule, const char* context,
                            int level, const char* format, va_list args) {
  char time_stamp[128];
  GetDateTime(time_stamp, sizeof time_stamp);
  std::string_view function = function_name(submodule ? submodule : "");

  // The log's lock already serialises the ring file; standard output is locked for the whole
  // line to keep other writers out of it.
  FILE* stream = file_ ? file_ : stdout;
  if (!file_) ::flockfile(stream);

  // The pieces before the message are short: gathered here, they reach the stream in one call
  // rather than one stdio call each. A piece too long for the space goes straight through.
  char gathered[256];
  size_t size = 0;
  auto gather = [&](const char* text, size_t length) {
    if (size + length > sizeof gathered) {
      put(gathered, size);
      size = 0;
    }
    if (length > sizeof gathered) return put(text, length);
    std::memcpy(gathered + size, text, length);
    size += length;
  };
  auto gather_text = [&](const char* text) {
    if (text) gather(text, std::strlen(text));
  };
  gather_text(time_stamp);
  gather(level_tag(level), kTagLength);
  gather("[", 1);
  gather_text(module);
  gather(" - ", 3);
  gather_text(context);
  gather(" - ", 3);
  gather(function.data(), function.size());
  gather("] ", 2);
  put(gathered, size);

  if (format) {
    int length = std::vfprintf(stream, format, args);
    if (file_ && length > 0) written_ += static_cast<uint32_t>(length);
  }
  put('\n');
  ::fflush_unlocked(stream);
  if (stream == stdout) ::funlockfile(stream);

  if (written_ >= maximum_size_) roll();
}

void OrvLogAppender::advance() {
  written_ = 0;
  current_index_ = (current_index_ + 1) % count_;
}

// Starts the next slot afresh; in a ring of one file that is the current file itself.
void OrvLogAppender::roll() {
  advance();
  const std::string& next = paths_[current_index_];
  if (file_exists(next)) {
    close();
    std::remove(next.c_str());
  }
  open();
}

std::string_view OrvLogAppender::function_name(std::string_view submodule) {
  size_t paren = submodule.find('(');
  if (paren == std::string_view::npos || paren + 1 == submodule.size()) return submodule;
  size_t blank = submodule.rfind(' ', paren);
  size_t start = blank == std::string_view::npos ? 0 : blank + 1;
  return submodule.substr(start, paren - start);
}

// The local time is worked out once a second per thread; lines within that second only fill
// in the milliseconds.
void OrvLogAppender::GetDateTime(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  thread_local time_t cached_second = -1;
  thread_local char stamp[] = "00:00:00.000";
  if (now.tv_sec != cached_second) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    put_two_digits(stamp, local.tm_hour);
    put_two_digits(stamp + 3, local.tm_min);
    put_two_digits(stamp + 6, local.tm_sec);
    cached_second = now.tv_sec;
  }
  int milliseconds = static_cast<int>(now.tv_usec / 1000);
  stamp[9] = static_cast<char>('0' + milliseconds / 100);
  put_two_digits(stamp + 10, milliseconds % 100);
  size_t length = std::min(size - 1, sizeof stamp - 1);
  std::memcpy(buffer, stamp, length);
  buffer[length] = '\0';
}

int64_t OrvLogAppender::get_time_of_last_write(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
}

bool OrvLogAppender::file_exists(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}
