// The log core behind the orvlog_* interface: levels, thread contexts and the file writer.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orvlog/OrvLogAppender.h"

namespace orvlog {

extern const char g_szSessionStart[];
extern const char g_szSessionEnd[];

// A plain, non-recursive mutex.
class log_mutex {
public:
  // Blocks until the mutex is held; the time limit is not used.
  bool acquire(int timeout_ms = -1);
  void release();

private:
  std::mutex mutex_;
};

// Holds a log_mutex for a scope.
class log_lock {
public:
  explicit log_lock(log_mutex& mutex) : mutex_(mutex) { mutex_.acquire(-1); }
  ~log_lock() { mutex_.release(); }
  log_lock(const log_lock&) = delete;
  log_lock& operator=(const log_lock&) = delete;

private:
  log_mutex& mutex_;
};

// Orders pair keys without regard to ASCII letter case.
struct ltstlstr {
  bool operator()(const std::string& left, const std::string& right) const;
};

// One log: a global level, levels of module/submodule pairs, thread contexts and the file
// writer. Every public operation takes the log's lock, so whole lines never interleave. While
// the log is not configured (before Configure, after Shutdown) every operation does nothing.
class AppLog {
public:
  AppLog() = default;
  // Shuts the log down if it is still configured.
  ~AppLog();
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  // Starts the log afresh: closes any previous file, forgets pair levels and thread contexts,
  // sets the global level, opens the ring of files and writes the start marker.
  void Configure(const char* directory, const char* name, const char* extension, int level,
                 int count, int maximum_size);
  // Writes the end marker, closes the file and returns to the state of a new log.
  void Shutdown();

  void SetLevel(int level);
  void SetLevel(const char* module, const char* submodule, int level);

  // Whether WriteLine would write a line of this level for the pair now. Below every threshold
  // it answers without the lock.
  bool IsEnabled(const char* module, const char* submodule, int level);

  // Whether a line of this level is below every threshold in force (or the log is not
  // configured): then it is dropped without the lock.
  bool Drops(int level) const { return level < lowest_level_.load(std::memory_order_relaxed); }

  void WriteLine(const char* module, const char* submodule, int level, const char* format,
                 va_list args);
  void WriteLine2(const char* module, const char* submodule, int level, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  void EnableThreadMapping(bool enable);
  void MapThread(uint32_t thread, uint32_t parent);
  void SetThreadContext(const char* context);

  // The calling thread's handle as the log knows it: its kernel thread id.
  static uint32_t current_thread();

private:
  // These run under the lock.
  void Cleanup();
  void Reset();
  const int* Find(const char* module, const char* submodule) const;
  int GetLogLevel(const char* module, const char* submodule) const;
  const char* GetThreadContext();
  void WriteLocked(const char* module, const char* submodule, int level, const char* format,
                   va_list args);
  void SystemMessage(const char* text);
  void SystemMessageEx(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The lowest threshold in force (global or of any pair); above every level while the log is
  // not configured.
  void UpdateLowest();
  std::atomic<int> lowest_level_{8};

  int global_level_ = 7;
  std::unique_ptr<OrvLogAppender> appender_;
  std::map<std::string, int, ltstlstr> levels_;
  log_mutex mutex_;
  bool thread_mapping_ = false;
  std::map<uint32_t, uint32_t> thread_map_;
  std::map<uint32_t, std::string> context_map_;
};

}  // namespace orvlog
