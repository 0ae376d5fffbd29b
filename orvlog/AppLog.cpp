/*
 * Filters log lines by level and hands the accepted ones to the appender, which owns the files. A
 * line first meets a lock-free test against the lowest threshold in force; if it passes, the mutex
 * is taken and the exact threshold of its module and submodule decides. Configure creates the
 * appender and Shutdown removes it, and its presence is what marks the log as configured. Whatever
 * changes a threshold or the appender must refresh the cached lowest threshold before the lock is
 * released.
 */
#include "orvlog/AppLog.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>

namespace orvlog {

const char g_szSessionStart[] =
    "***************************Starting logging***************************************";
const char g_szSessionEnd[] =
    "***************************End logging***************************************";

namespace {

// Session markers pass the same threshold test as other lines, so a global level of 7 suppresses
// them.
constexpr int kSystemLevel = 6;

// A null part counts as empty: module "Net" with a null submodule gives "Net - ".
std::string pair_key(const char* module, const char* submodule) {
  std::string key = module ? module : "";
  key += " - ";
  key += submodule ? submodule : "";
  return key;
}

// Casting a negative number directly would turn it into a huge unsigned one.
uint32_t non_negative(int value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

}  // namespace

bool log_mutex::acquire(int) {
  mutex_.lock();
  return true;
}

void log_mutex::release() { mutex_.unlock(); }

bool ltstlstr::operator()(const std::string& left, const std::string& right) const {
  return ::strcasecmp(left.c_str(), right.c_str()) < 0;
}

AppLog::~AppLog() { Shutdown(); }

void AppLog::Configure(const char* directory, const char* name, const char* extension,
                       int level, int count, int maximum_size) {
  log_lock held(mutex_);
  // The old file is closed before the new appender opens its own, which may have the same path.
  Cleanup();
  Reset();
  global_level_ = level;
  // Counts and sizes of 0 or below take the appender's smallest ring: one file of its minimum
  // size.
  appender_ = std::make_unique<OrvLogAppender>(name, extension, directory ? directory : "",
                                               non_negative(count), non_negative(maximum_size));
  // Until this runs the cached threshold is still the 8 left by Cleanup, and ordinary lines would
  // be dropped without reaching the lock.
  UpdateLowest();
  SystemMessage(g_szSessionStart);
}

void AppLog::Shutdown() {
  log_lock held(mutex_);
  // Makes a repeated call harmless, such as the destructor's after an explicit Shutdown.
  if (!appender_) return;
  // The marker needs the appender, so it is written before Cleanup.
  SystemMessage(g_szSessionEnd);
  Cleanup();
  Reset();
}

void AppLog::Cleanup() {
  appender_.reset();
  UpdateLowest();
}

void AppLog::UpdateLowest() {
  // With no appender the result is 8, above the tagged levels 0 to 7. With a global level of 3 and
  // pairs at 5 and 1 it is 1: level 0 is dropped at once, while level 2 goes on to the exact test.
  int lowest = 8;
  if (appender_) {
    lowest = global_level_;
    for (const auto& [pair, level] : levels_) lowest = std::min(lowest, level);
  }
  // Relaxed order is enough because no other data is read on the strength of this number; a line
  // that passes is tested again under the lock.
  lowest_level_.store(lowest, std::memory_order_relaxed);
}

bool AppLog::IsEnabled(const char* module, const char* submodule, int level) {
  if (Drops(level)) return false;
  log_lock held(mutex_);
  return appender_ && level >= GetLogLevel(module, submodule);
}

// Leaves the appender and the cached threshold alone, so callers run Cleanup first and Configure
// refreshes the threshold afterwards.
void AppLog::Reset() {
  global_level_ = 7;
  levels_.clear();
  thread_mapping_ = false;
  thread_map_.clear();
  context_map_.clear();
}

void AppLog::SetLevel(int level) {
  log_lock held(mutex_);
  if (appender_) global_level_ = level;
  UpdateLowest();
}

void AppLog::SetLevel(const char* module, const char* submodule, int level) {
  log_lock held(mutex_);
  if (appender_) levels_.insert_or_assign(pair_key(module, submodule), level);
  UpdateLowest();
}

// Null means that the pair has no level of its own, which a returned number could not express, 0
// being a usable level. The pointer leads into the map, so it may be used only while the lock is
// held.
const int* AppLog::Find(const char* module, const char* submodule) const {
  auto found = levels_.find(pair_key(module, submodule));
  return found == levels_.end() ? nullptr : &found->second;
}

int AppLog::GetLogLevel(const char* module, const char* submodule) const {
  // Saves building a key string for each line while no pair has a level.
  if (levels_.empty()) return global_level_;
  const int* level = Find(module, submodule);
  return level ? *level : global_level_;
}

void AppLog::WriteLine(const char* module, const char* submodule, int level, const char* format,
                       va_list args) {
  if (Drops(level)) return;
  log_lock held(mutex_);
  WriteLocked(module, submodule, level, format, args);
}

void AppLog::WriteLine2(const char* module, const char* submodule, int level,
                        const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(module, submodule, level, format, args);
  va_end(args);
}

// The caller must hold the lock. The session markers come straight here because WriteLine would
// lock the non-recursive mutex a second time.
void AppLog::WriteLocked(const char* module, const char* submodule, int level,
                         const char* format, va_list args) {
  if (level < GetLogLevel(module, submodule) || !appender_) return;
  appender_->append(module, submodule, GetThreadContext(), level, format, args);
}

void AppLog::SystemMessage(const char* text) {
  char time_stamp[128];
  OrvLogAppender::GetDateTime(time_stamp, sizeof time_stamp);
  // The text goes in as an argument, so a percent sign in it is not taken as a format.
  SystemMessageEx("%s: %s", time_stamp, text);
}

void AppLog::SystemMessageEx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLocked("System", "System", kSystemLevel, format, args);
  va_end(args);
}

void AppLog::EnableThreadMapping(bool enable) {
  log_lock held(mutex_);
  if (appender_) thread_mapping_ = enable;
}

void AppLog::MapThread(uint32_t thread, uint32_t parent) {
  log_lock held(mutex_);
  if (!appender_) return;
  if (parent == 0) {
    thread_map_.erase(thread);
    context_map_.erase(thread);
    return;
  }
  auto parents_entry = thread_map_.find(parent);
  // Takes over the parent's own id, which keeps lookups one step deep: after mapping 20 to 10,
  // mapping 30 to 20 stores 10 for 30.
  uint32_t id = parents_entry == thread_map_.end() ? parent : parents_entry->second;
  // A thread that is already mapped keeps its id until it is mapped to parent 0.
  thread_map_.emplace(thread, id);
}

void AppLog::SetThreadContext(const char* context) {
  log_lock held(mutex_);
  if (!appender_ || !context) return;
  uint32_t self = current_thread();
  auto own_entry = thread_map_.find(self);
  // A mapped thread leaves the id it shared with its parent, so its lines look up the context
  // stored under its own handle.
  if (own_entry != thread_map_.end()) own_entry->second = self;
  context_map_.emplace(self, context);
}

// A thread without a context of its own shows its handle; that text is then kept under its
// context id, so later threads mapped to the same id show it too.
const char* AppLog::GetThreadContext() {
  if (!thread_mapping_) return "";
  uint32_t self = current_thread();
  auto entry = thread_map_.find(self);
  if (entry == thread_map_.end()) return "";
  auto [text, added] = context_map_.try_emplace(entry->second);
  if (added) text->second = std::to_string(self);
  // The pointer refers to text inside the map and stays good only under the lock, which the caller
  // holds until the line is written.
  return text->second.c_str();
}

uint32_t AppLog::current_thread() { return static_cast<uint32_t>(::gettid()); }

}  // namespace orvlog
