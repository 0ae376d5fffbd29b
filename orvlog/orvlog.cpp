// The orvlog_* C interface over the one process-wide log.
#include "orvlog/orvlog.h"

#include "orvlog/AppLog.h"

namespace orvlog {

// Guards ref_cnt_ and the start and stop of the log; writers never take it.
log_mutex log_mtx_;
int ref_cnt_ = 0;

namespace {

// The process-wide log lives as long as the process and is started and stopped in place rather
// than freed, so a writer racing the last orvlog_cleanup either finishes its line before the end
// marker or finds the log stopped and does nothing; it never touches freed memory.
AppLog& g_log() {
  static AppLog* const log = new AppLog;
  return *log;
}

}  // namespace
}  // namespace orvlog

using orvlog::g_log;

extern "C" {

void orvlog_configure(const char* directory, const char* file_name, const char* file_extension,
                      int level, int number_of_files, int max_file_size) {
  orvlog::log_lock held(orvlog::log_mtx_);
  // A second configuration while the log runs only counts: its arguments are ignored.
  if (orvlog::ref_cnt_ == 0)
    g_log().Configure(directory, file_name, file_extension, level, number_of_files,
                      max_file_size);
  ++orvlog::ref_cnt_;
}

void orvlog_cleanup(void) {
  orvlog::log_lock held(orvlog::log_mtx_);
  if (orvlog::ref_cnt_ == 0) return;
  if (--orvlog::ref_cnt_ == 0) g_log().Shutdown();
}

void orvlog_set_global_level(int level) { g_log().SetLevel(level); }

void orvlog_setlevel(const char* module, const char* submodule, int level) {
  g_log().SetLevel(module, submodule, level);
}

bool orvlog_is_enabled(const char* module, const char* submodule, int level) {
  return g_log().IsEnabled(module, submodule, level);
}

#define ORVLOG_WRITERS(name, level)                                                         \
  void orvlog_v##name(const char* module, const char* submodule, const char* format,       \
                      va_list args) {                                                      \
    g_log().WriteLine(module, submodule, level, format, args);                             \
  }                                                                                        \
  void orvlog_##name(const char* module, const char* submodule, const char* format, ...) { \
    if (g_log().Drops(level)) return;                                                      \
    va_list args;                                                                          \
    va_start(args, format);                                                                \
    g_log().WriteLine(module, submodule, level, format, args);                             \
    va_end(args);                                                                          \
  }

ORVLOG_WRITERS(error, 5)
ORVLOG_WRITERS(warning, 4)
ORVLOG_WRITERS(status, 3)
ORVLOG_WRITERS(debug, 2)
ORVLOG_WRITERS(detail_debug, 1)

#undef ORVLOG_WRITERS

void orvlog_enable_thread_mapping(bool enable) { g_log().EnableThreadMapping(enable); }

void orvlog_map_thread(uint32_t* thread, uint32_t parent) {
  if (thread) g_log().MapThread(*thread, parent);
}

void orvlog_set_thread_context(const char* context) { g_log().SetThreadContext(context); }

void orvlog_perf(const char*, const char*, int) {}

}  // extern "C"
