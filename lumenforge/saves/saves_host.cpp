/*
 * Holds the process's one copy of the host's callbacks and wraps some of them so that callers need
 * no null test. Without a callback, logs and toasts do nothing and the session questions answer
 * false. Code that takes the table from saves_host has to test a slot before calling it.
 */
#include "lumenforge/saves/saves_host.h"

#include <cstdarg>
#include <cstdio>

namespace {
// The host's seam, installed once for the process.
SavesHost g_host{};
}

void saves_set_host(const SavesHost* host) { g_host = host ? *host : SavesHost{}; }
const SavesHost& saves_host() { return g_host; }

void saves_log(const char* format, ...) {
  if (!g_host.log) return;
  char line[192];
  va_list ap;
  va_start(ap, format);
  // A longer line is cut to 191 characters and still ends with a null.
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  g_host.log(g_host.user, line);
}

void saves_toast(const char* text, int duration_ms) {
  if (g_host.toast) g_host.toast(g_host.user, text, duration_ms);
}
void saves_toast_slot(int kind, int shown_slot) {
  if (g_host.toast_slot) g_host.toast_slot(g_host.user, kind, shown_slot);
}
bool saves_netplay_active() { return g_host.netplay_active && g_host.netplay_active(g_host.user); }
bool saves_netplay_is_host() { return g_host.netplay_is_host && g_host.netplay_is_host(g_host.user); }
bool saves_netplay_pause_synced() { return g_host.netplay_pause_synced && g_host.netplay_pause_synced(g_host.user); }
bool saves_netplay_pause_active() { return g_host.netplay_pause_active && g_host.netplay_pause_active(g_host.user); }
void saves_netplay_note_timing(const char* name, int milliseconds) {
  if (g_host.netplay_note_timing) g_host.netplay_note_timing(g_host.user, name, milliseconds);
}
