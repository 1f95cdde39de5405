// Session logs: standard output and standard error go into a per-run log file
// unless console output was asked for (logging.ini, LUMENFORGE_LOG_CONSOLE).
#pragma once
#include <cstddef>

void session_log_begin(const char* name, const char* prefix);
int session_log_open(const char* folder, char* out_path, size_t out_size);
bool stream_is_redirected(int fd);
// The console decision of the logging.ini file at path: -1 when it cannot be
// read or has no matching line, 0 off, 1 on.
int logging_ini_read(const char* path);
// Whether a directory entry name has the session-log shape the pruning deletes;
// *pid receives the process id of the name.
bool session_log_name_parse(const char* name, long* pid);
