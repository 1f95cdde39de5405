// Pins the guest worker to one CPU of one physical core and the main thread to
// the other CPUs of the same level-3 cache group (the group with the most
// distinct cores), from the Linux sysfs topology.
#pragma once
#include <cstddef>

void pin_thread(int role);  // 1 = the guest worker, else the main thread
void pin_threads();
int read_sys_int(const char* format, int cpu);
// The set's CPU numbers in ascending order, separated by ",".
void cpu_set_format(const void* set, char* out, size_t size);

// Tests: the sysfs root in place of "/sys", an affinity mask in place of the
// process's (null = the real one), and the chosen sets.
void pin_set_sysfs_root_for_test(const char* root);
void pin_set_affinity_for_test(const void* cpu_set);
void pin_reset_for_test();
bool pin_chosen(char* guest, size_t guest_size, char* main, size_t main_size, int* cores);
