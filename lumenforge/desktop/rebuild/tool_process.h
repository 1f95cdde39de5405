// Outside programs of the rebuild job: started with an argument vector (never
// through a command string), found on PATH, with the program's own
// environment, their output read line by line.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Runs the program (found on PATH when it names no folder) with the
// arguments and waits; false when it cannot start. exit_code is 1 after a
// signal. Standard streams are inherited unless quiet, which sends them to
// /dev/null.
bool run_command(const char* program, const std::vector<std::string>& args, int* exit_code, bool quiet = false);

// A running tool whose output comes through a pipe, read as lines (at most
// 1,023 bytes each, trailing CR/LF removed, empty lines skipped).
struct ToolLines {
  // Each line; the callback may be null.
  void (*line)(void* user, const char* text);
  void* user;
  // Asked about 10 times a second; true stops the tool.
  bool (*cancelled)(void* user);
};
enum ToolRunResult { TOOL_EXITED, TOOL_NOT_STARTED, TOOL_CANCELLED, TOOL_WAIT_FAILED, TOOL_PIPE_FAILED };
// argv[0] is the program, found on PATH as run_command finds it. With
// both_streams, standard error goes through the pipe too; otherwise it is
// inherited. The pipe is read to its end before the child is waited for, so
// a chatty child never blocks.
ToolRunResult run_tool_lines(const std::vector<std::string>& argv, bool both_streams, const ToolLines& sink,
                             int* exit_code, std::string* error);
