/* A plain C program against the C header: it must compile as C, link to liborvlog and log. */
#define _POSIX_C_SOURCE 200809L
#include "orvlog/orvlog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void vstatus(const char* format, ...) {
  va_list args;
  va_start(args, format);
  orvlog_vstatus("CCheck", "void vstatus(const char*, ...)", format, args);
  va_end(args);
}

int main(void) {
  char directory[] = "/tmp/orvlog_c_XXXXXX/";
  /* mkdtemp needs the six X's at the very end, so the slash is cut off first. The array was sized
     with it, which leaves room to put it back for the log. */
  directory[strlen(directory) - 1] = '\0';
  if (!mkdtemp(directory)) return 2;
  strcat(directory, "/");
  orvlog_configure(directory, "c_check", ".log", 3, 2, 10240);
  orvlog_status("CCheck", "int main(int, char**)", "value %d", 42);
  vstatus("text %s", "abc");
  uint32_t self = 1;
  orvlog_map_thread(&self, 0);
  orvlog_perf("CCheck", "main", 1);
  /* Brings the count from 1 to 0, which stops the log before its file is read and removed. */
  orvlog_cleanup();

  char path[4200];
  snprintf(path, sizeof path, "%sc_check_0.log", directory);
  FILE* file = fopen(path, "rb");
  if (!file) return 1;
  char content[4096] = {0};
  /* Reads one byte less than the array holds, which keeps a place for the terminator that strstr
     needs. */
  size_t length = fread(content, 1, sizeof content - 1, file);
  fclose(file);
  content[length] = '\0';
  remove(path);
  rmdir(directory);
  int ok = strstr(content, "[I] [CCheck -  - main] value 42\n") != NULL &&
           strstr(content, "[I] [CCheck -  - vstatus] text abc\n") != NULL;
  return ok ? 0 : 1;
}
