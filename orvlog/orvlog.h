/*
 * orvlog: the process-wide log of the media side.
 *
 * One log per process, started by the first orvlog_configure and stopped by the matching last
 * orvlog_cleanup. Each line names a module and a submodule (as a rule the writing function's
 * full signature, of which the line shows only the function name), carries a level and is
 * formatted printf style. A line is written when its level is at least the threshold: the level
 * set for its module/submodule pair (keys compare without regard to letter case), else the
 * global level.
 *
 * Levels: 1 detailed debug [Z], 2 debug [D], 3 status [I], 4 warning [W], 5 error [E],
 * 6 session markers [F]; a threshold of 7 silences everything, 1 or below lets every line pass.
 *
 * Files: directory + name + "_" + slot + extension, a ring of number_of_files files of at most
 * max_file_size bytes each (plus one line). The directory is used as given, so it ends with "/".
 * A file that cannot be opened sends the lines to standard output.
 *
 * Thread handles are kernel thread ids (gettid()). Every function may be called from any thread
 * and does nothing while no log is configured. NULL texts are taken as empty.
 */
#ifndef ORVLOG_ORVLOG_H
#define ORVLOG_ORVLOG_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ORVLOG_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define ORVLOG_PRINTF(format_index, first_argument)
#endif

/* A number_of_files of 0 or below gives a ring of one file; a max_file_size below 10240
   (0 and negative sizes included) is raised to 10240 bytes. */
void orvlog_configure(const char* directory, const char* file_name, const char* file_extension,
                      int level, int number_of_files, int max_file_size);
void orvlog_cleanup(void);

void orvlog_set_global_level(int level);
void orvlog_setlevel(const char* module, const char* submodule, int level);

/* Whether a line of this level for the module/submodule pair would be written now: the log is
   configured and the level reaches the pair's threshold (or the global one). Cheap where no
   threshold lets the level through, so a writer may ask before it formats a costly line. */
bool orvlog_is_enabled(const char* module, const char* submodule, int level);

void orvlog_error(const char* module, const char* submodule, const char* format, ...)
    ORVLOG_PRINTF(3, 4);
void orvlog_warning(const char* module, const char* submodule, const char* format, ...)
    ORVLOG_PRINTF(3, 4);
void orvlog_status(const char* module, const char* submodule, const char* format, ...)
    ORVLOG_PRINTF(3, 4);
void orvlog_debug(const char* module, const char* submodule, const char* format, ...)
    ORVLOG_PRINTF(3, 4);
void orvlog_detail_debug(const char* module, const char* submodule, const char* format, ...)
    ORVLOG_PRINTF(3, 4);

void orvlog_verror(const char* module, const char* submodule, const char* format, va_list args)
    ORVLOG_PRINTF(3, 0);
void orvlog_vwarning(const char* module, const char* submodule, const char* format, va_list args)
    ORVLOG_PRINTF(3, 0);
void orvlog_vstatus(const char* module, const char* submodule, const char* format, va_list args)
    ORVLOG_PRINTF(3, 0);
void orvlog_vdebug(const char* module, const char* submodule, const char* format, va_list args)
    ORVLOG_PRINTF(3, 0);
void orvlog_vdetail_debug(const char* module, const char* submodule, const char* format,
                          va_list args) ORVLOG_PRINTF(3, 0);

/* Thread contexts: with mapping on, each line of a mapped thread carries the context text of
   the thread it was mapped to. A parent of 0 removes the thread's mapping. */
void orvlog_enable_thread_mapping(bool enable);
void orvlog_map_thread(uint32_t* thread, uint32_t parent);
void orvlog_set_thread_context(const char* context);

/* Performance marker: accepted and ignored. */
void orvlog_perf(const char* module, const char* submodule, int mark);

#ifdef __cplusplus
}
#endif

#endif /* ORVLOG_ORVLOG_H */
