// Programs run as separate processes by the tests: started with extra environment
// variables, waited for, and asked whether they are still running.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace modtest {

// Starts the program with the arguments and NAME=value texts added to the
// environment; the process id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// Waits for the process to end: its exit status, 128 plus the signal that ended it.
int wait_exit(pid_t pid);
// Waits (at most `seconds`) until the file exists, or the process ends first.
bool wait_for_file(const std::filesystem::path& file, pid_t pid, int seconds = 60);

}  // namespace modtest
