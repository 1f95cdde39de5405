// The native file picker.
#include "kestrel-ui/model/file_picker.h"

#include "kestrel-ui/model/child_environment.h"
#include "kestrel-ui/model/text_util.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <poll.h>
#include <strings.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

// Runs zenity or kdialog as a child process and turns its output and exit code into a result of 1,
// 0 or -1. The native entry points clear the output buffer and let choose pick the program; a
// function per program then builds the argument list, and spawn_list runs and frees it through
// kui_spawn_picker. That function captures both output streams and waits for the child, so a call
// blocks until the dialog closes. A result of -1 moves on to the other program or the built-in
// browser, while 0 ends the attempt. The variables in this list are handed to
// kui_child_environment when the child's environment is built.
const char* const PickerEnvironmentDropList[] = {
    "LD_LIBRARY_PATH=",    "LD_PRELOAD=",       "LD_AUDIT=",          "GTK_PATH=",
    "GTK_EXE_PREFIX=",     "GTK_DATA_PREFIX=",  "GTK_IM_MODULE_FILE=", "GDK_PIXBUF_MODULE_FILE=",
    "GDK_PIXBUF_MODULEDIR=", "GIO_MODULE_DIR=", "GSETTINGS_SCHEMA_DIR=", "GST_PLUGIN_SYSTEM_PATH=",
    "GST_PLUGIN_SYSTEM_PATH_1_0=", "GST_PLUGIN_PATH=", "QT_PLUGIN_PATH=", "QML2_IMPORT_PATH=",
    "QML_IMPORT_PATH=",    "FONTCONFIG_FILE=",  "FONTCONFIG_PATH=",   "PYTHONHOME=",
    "PYTHONPATH=",         "PERLLIB=",          "PERL5LIB=",          "APPDIR=",
    "APPIMAGE=",           "ARGV0=",            "OWD=",               "RECOMP_HOST_LD_LIBRARY_PATH="};
// Adding or removing an entry must go with a change of this count, or the build stops.
static_assert(sizeof PickerEnvironmentDropList / sizeof PickerEnvironmentDropList[0] == 28);

const char* const kTooLong = "The selected path is too long.";

// Borrowed pointer, set by kui_picker_set_ui and read when a message is shown.
const KuiPickerUi* g_ui = nullptr;

void message_box(const char* title, const char* text) {
  if (g_ui && g_ui->message_box) {
    g_ui->message_box(g_ui->user, title, text);
    return;
  }
  // The dialog library whose modal box this warning is meant to be is not
  // available on this machine's packages, so SDL's warning box stands in with
  // the same title, text, warning icon and single OK button.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

// Writes one line to stderr, such as "kdialog exited 2; falling back to the built-in browser",
// with the detail after a dash when there is one. It is flushed at once so the line is out before
// the launcher goes on.
void kui_picker_log_fallback(const char* program, const char* message, const char* detail) {
  bool d = detail && *detail;
  fprintf(stderr, "[launcher] file picker: %s %s; falling back to the built-in browser%s%s\n",
          program ? program : "(picker)", message ? message : "is unusable", d ? " — " : "", d ? detail : "");
  fflush(stderr);
}

bool text_set(const char* s) { return s && *s; }

// Starts with '-': an option to the dialog program, not a value.
bool option_like(const char* s) { return s && s[0] == '-'; }

const char* title_or(const char* title, const char* fallback) { return text_set(title) ? title : fallback; }

// The texts as a null-terminated list of copies, or null when the copies
// cannot be allocated (nothing is then left allocated).
char** string_list(const char* const* texts, size_t n) {
  // The trailing () zeroes all n + 1 entries, so the list is null-terminated from the start. A
  // copy that fails halfway can therefore be cleaned up by kui_free_string_list, which stops at
  // the first null.
  char** list = new (std::nothrow) char*[n + 1]();
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    size_t len = strlen(texts[i]) + 1;
    if (!(list[i] = new (std::nothrow) char[len])) {
      kui_free_string_list(list);
      return nullptr;
    }
    memcpy(list[i], texts[i], len);
  }
  return list;
}

char** string_list(std::initializer_list<const char*> texts) { return string_list(texts.begin(), texts.size()); }

// Runs one argument vector and frees it; a vector that could not be built
// runs nothing.
int spawn_list(const char* program, char** argv, char* out, size_t size) {
  if (!argv) {
    kui_picker_log_fallback(program, "could not be prepared", nullptr);
    return -1;
  }
  // The arguments can be freed right after this call, because it returns when the child has been
  // waited for or could not be run.
  int r = kui_spawn_picker(argv, out, size);
  kui_free_string_list(argv);
  return r;
}

// zenity's open and save dialogs.
int zenity_file(bool save, const char* title, const char* const* patterns, int count, const char* label, char* out,
                size_t size) {
  char list[256], title_arg[640], filter[768];
  // Without usable patterns this gives "*", so the filter argument below is never left empty.
  kui_picker_pattern_list(patterns, count, list, sizeof list);
  snprintf(title_arg, sizeof title_arg, "--title=%s", title_or(title, save ? "Save file" : "Select file"));
  if (text_set(label))
    snprintf(filter, sizeof filter, "--file-filter=%s | %s", label, list);
  else
    snprintf(filter, sizeof filter, "--file-filter=%s", list);
  // Seven entries are the most that can be used: the two here, two for saving, the title, the
  // filter and the extra "All files" filter. No null is needed at the end, since string_list gets
  // the count and adds its own.
  const char* argv[7] = {"zenity", "--file-selection"};
  size_t n = 2;
  if (save) argv[n++] = "--save", argv[n++] = "--confirm-overwrite";
  argv[n++] = title_arg;
  argv[n++] = filter;
  if (!patterns || count < 1) argv[n++] = "--file-filter=All files | *";
  return spawn_list("zenity", string_list(argv, n), out, size);
}

// kdialog's open and save dialogs ("--getopenfilename", "--getsavefilename").
int kdialog_file(const char* mode, const char* fallback_title, const char* title, const char* const* patterns,
                 int count, const char* label, char* out, size_t size) {
  // kdialog takes the pattern list as an argument of its own, which a leading
  // pattern that begins with '-' would turn into an option: such patterns are
  // left out for it until one that does not begins the list. zenity's list sits
  // inside "--file-filter=" and takes them all.
  int first = 0;
  while (patterns && first < count && (!text_set(patterns[first]) || option_like(patterns[first]))) ++first;
  char list[256], kt[512], filter[768];
  kui_picker_pattern_list(patterns ? patterns + first : nullptr, count - first, list, sizeof list);
  // The title is passed as its own argument after "--title", unlike zenity's, which is joined to
  // the option with '='.
  kui_copy_str(kt, sizeof kt, title_or(title, fallback_title));
  if (text_set(label))
    snprintf(filter, sizeof filter, "%s | %s", list, label);
  else
    snprintf(filter, sizeof filter, "%s", list);
  return spawn_list("kdialog", string_list({"kdialog", mode, ".", filter, "--title", kt}), out, size);
}

// Runs the desktop's dialog program for one dialog kind: kdialog first on
// KDE-like desktops, zenity first elsewhere; a cancel never tries the other.
template <class Run>
int choose(Run run) {
  bool k = kui_desktop_is_kde_like(), d = kui_program_on_path("kdialog"), z = kui_program_on_path("zenity");
  // On a KDE-like desktop kdialog's answer stands if it is 0 or 1; on -1 the code goes on to
  // zenity, if that is installed.
  if (k && d) {
    int r = run(true);
    if (r >= 0) return r;
    if (!z) return -1;
  }
  if (z) {
    int r = run(false);
    if (r >= 0) return r;
  }
  // At this point kdialog was already tried on a KDE-like desktop, or it is not installed. It is
  // left as the last resort for other desktops, when zenity is missing or returned -1.
  if (k || !d) return -1;
  return run(true);
}

bool kui_contains_nocase(const char* hay, const char* needle) {
  size_t n = strlen(needle);
  for (const char* p = hay; *p; ++p)
    if (strncasecmp(p, needle, n) == 0) return true;
  return false;
}

}  // namespace

// Keeps the pointer, not a copy, so the struct must outlive its use by the picker. Null brings
// back SDL's message box.
void kui_picker_set_ui(const KuiPickerUi* ui) { g_ui = ui; }

void kui_free_string_list(char** list) {
  if (!list) return;
  // The walk ends at the first null entry, so a list passed here must be null-terminated, and each
  // string must come from new[].
  for (char** p = list; *p; ++p) delete[] *p;
  delete[] list;
}

int kui_zenity_open_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                         size_t size) {
  return zenity_file(false, title, patterns, count, label, out, size);
}

int kui_kdialog_open_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                          size_t size) {
  return kdialog_file("--getopenfilename", "Select file", title, patterns, count, label, out, size);
}

int kui_zenity_pick_folder(const char* title, const char* start, char* out, size_t size) {
  char title_arg[640], start_arg[4200];
  snprintf(title_arg, sizeof title_arg, "--title=%s", title_or(title, "Select folder"));
  // The slash at the end makes zenity open inside the folder instead of preselecting it in its
  // parent: "/games" gives "--filename=/games/", and no start folder gives "./".
  snprintf(start_arg, sizeof start_arg, "--filename=%s/", text_set(start) ? start : ".");
  return spawn_list("zenity", string_list({"zenity", "--file-selection", "--directory", title_arg, start_arg}), out,
                    size);
}

int kui_kdialog_pick_folder(const char* title, const char* start, char* out, size_t size) {
  char kt[512], sf[4096];
  kui_copy_str(kt, sizeof kt, title_or(title, "Select folder"));
  // A start folder that begins with '-' goes as a relative path.
  const char* s = text_set(start) ? start : ".";
  snprintf(sf, sizeof sf, "%s%s", option_like(s) ? "./" : "", s);
  return spawn_list("kdialog", string_list({"kdialog", "--getexistingdirectory", sf, "--title", kt}), out, size);
}

int kui_zenity_save_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                         size_t size) {
  return zenity_file(true, title, patterns, count, label, out, size);
}

int kui_kdialog_save_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                          size_t size) {
  return kdialog_file("--getsavefilename", "Save file", title, patterns, count, label, out, size);
}

// Walks PATH in order and takes the first absolute entry holding an executable of that name. Pass
// a null out to test for presence alone, as kui_program_on_path does. An unset PATH or an empty
// name gives false.
bool kui_program_path(const char* name, char* out, size_t size) {
  const char* path = getenv("PATH");
  if (!path || !name || !*name) return false;
  char copy[4096];
  // The split below overwrites colons with terminators, so it works on a copy and leaves the
  // process's own PATH intact.
  kui_copy_str(copy, sizeof copy, path);
  // Split by hand so empty entries are seen (and skipped).
  for (char* dir = copy;; ) {
    char* colon = strchr(dir, ':');
    if (colon) *colon = 0;
    // Only absolute entries count: an empty or relative entry names the
    // current directory, which may be a game or download folder.
    if (dir[0] == '/') {
      char candidate[512];
      int n = snprintf(candidate, sizeof candidate, "%s/%s", dir, name);
      // snprintf returns the length it wanted to write, so a value over 511 means the candidate
      // was cut and would name another file.
      if (n > 0 && n <= 511 && access(candidate, X_OK) == 0) {
        if (out && size) kui_copy_str(out, size, candidate);
        return true;
      }
    }
    if (!colon) break;
    dir = colon + 1;
  }
  return false;
}

bool kui_program_on_path(const char* name) { return kui_program_path(name, nullptr, 0); }

bool kui_desktop_is_kde_like() {
  const char* d = getenv("XDG_SESSION_DESKTOP");
  // The second variable is read just when the first is unset or empty; a first one that names
  // another desktop settles the answer.
  if (!d || !*d) d = getenv("XDG_CURRENT_DESKTOP");
  if (!d) return false;
  return kui_contains_nocase(d, "KDE") || kui_contains_nocase(d, "plasma") || kui_contains_nocase(d, "LXQt");
}

void kui_picker_pattern_list(const char* const* patterns, int count, char* out, size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  for (int i = 0; patterns && i < count; ++i) {
    if (!text_set(patterns[i])) continue;
    size_t used = strlen(out), need = strlen(patterns[i]) + (used ? 1 : 0);
    // The list ends before the first pattern that does not fit whole. With a size of 8, "*.cue" is
    // held and "*.bin" would need 5 + 6 + 1 = 12, so the list stays "*.cue" and no half pattern
    // reaches the dialog.
    if (used + need + 1 > size) break;
    if (used) strcat(out, " ");
    strcat(out, patterns[i]);
  }
  if (!out[0]) kui_copy_str(out, size, "*");
}

// Resolves the program, starts it with stdout and stderr on two pipes, reads both until they end,
// then judges the exit code and the printed path. Each return of -1 is logged first, so a fallback
// to the built-in browser leaves a trace on stderr.
int kui_spawn_picker(const char* const* argv, char* out, size_t size) {
  const char* program = argv && argv[0] ? argv[0] : "(picker)";
  char full[512];
  if (!argv || !argv[0] || !kui_program_path(argv[0], full, sizeof full)) {
    kui_picker_log_fallback(program, "could not be started", "not found on an absolute PATH entry");
    return -1;
  }
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) {
    kui_picker_log_fallback(program, "could not be piped", strerror(errno));
    return -1;
  }
  if (pipe(err_pipe) != 0) {
    kui_picker_log_fallback(program, "could not be piped", strerror(errno));
    // The first pipe is already open here and has to be closed by hand; later failures go through
    // close_all or close the ends that remain.
    close(out_pipe[0]);
    close(out_pipe[1]);
    return -1;
  }
  auto close_all = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
  };
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close_all();
    kui_picker_log_fallback(program, "could not be prepared", nullptr);
    return -1;
  }
  // The actions run in the child in the order they are added: the write ends become descriptors 1
  // and 2 first, and then the four original pipe descriptors are closed. Closing first would leave
  // nothing to duplicate.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);

  KuiChildEnvironment env;
  char* const* envp = kui_child_environment(
      PickerEnvironmentDropList, sizeof PickerEnvironmentDropList / sizeof PickerEnvironmentDropList[0], &env);

  pid_t pid;
  // The program runs by the full path found above, never by a PATH search.
  int rc = posix_spawn(&pid, full, &actions, nullptr, const_cast<char* const*>(argv), envp);
  posix_spawn_file_actions_destroy(&actions);
  // The launcher must drop its own write ends, because a pipe reports its end when no writer is
  // left. If they stayed open, the read loop below would wait forever.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    kui_picker_log_fallback(program, "could not be started", strerror(rc));
    return -1;
  }
  // Each stream's capture keeps what fits and stays terminated.
  char captured_out[4096] = "", captured_err[512] = "";
  char* captured[2] = {captured_out, captured_err};
  // One byte of each buffer is held back for the terminator, which leaves 4095 bytes for the path
  // and 511 for the error text.
  size_t held[2] = {0, 0}, room[2] = {sizeof captured_out - 1, sizeof captured_err - 1};
  // Overflow: bytes past the capture other than the line end of a path that
  // filled it exactly.
  bool out_overflow = false, out_dropped = false;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  bool watched[2] = {true, true};
  // Both streams are drained together. Reading one to its end first could hang, with the child
  // blocked on a full pipe for the other.
  while (watched[0] || watched[1]) {
    pollfd set[2];
    int n = 0, which[2];
    // Streams that have ended are left out of the set; which[] leads from a place in the set back
    // to 0 for stdout or 1 for stderr.
    for (int i = 0; i < 2; ++i)
      if (watched[i]) set[n] = fds[i], which[n++] = i;
    int r = poll(set, nfds_t(n), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int j = 0; j < n; ++j) {
      // A hang-up or error counts as readable too: the read that follows then returns 0 or fails,
      // and that is what ends the watch on the stream.
      if (!(set[j].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      char buf[1024];
      ssize_t got = read(set[j].fd, buf, sizeof buf);
      if (got > 0) {
        int w = which[j];
        // Once the buffer is full, take is 0 and the bytes are read and thrown away, so a
        // talkative child can still finish.
        size_t take = std::min(room[w] - held[w], size_t(got));
        if (take < size_t(got) && w == 0 && !out_dropped) {
          out_dropped = true;
          // Just the first dropped byte decides. A path of 4095 bytes followed by a line feed fits
          // exactly and is no overflow; any other byte there means that more text followed.
          out_overflow = buf[take] != '\n' && buf[take] != '\r';
        }
        memcpy(captured[w] + held[w], buf, take);
        captured[w][held[w] += take] = 0;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        watched[which[j]] = false;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // A signal can interrupt the wait, so it is repeated on EINTR; the exit status is needed below,
  // and waiting also keeps the child from staying behind as a zombie.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      kui_picker_log_fallback(program, "could not be waited on", strerror(errno));
      return -1;
    }
  }
  // Trailing blanks and line ends are trimmed so that the error text closes the log line neatly.
  for (size_t n = strlen(captured_err); n && strchr(" \t\r\n", captured_err[n - 1]); --n) captured_err[n - 1] = 0;
  const char* detail = captured_err;
  if (WIFSIGNALED(status)) {
    char m[64];
    snprintf(m, sizeof m, "was killed by signal %d", WTERMSIG(status));
    kui_picker_log_fallback(program, m, detail);
    return -1;
  }
  int code = WEXITSTATUS(status);
  // Both dialog programs exit with 1 when the player cancels, which is an answer and not a
  // failure, so nothing is logged.
  if (code == 1) return 0;
  if (code != 0) {
    char m[32];
    snprintf(m, sizeof m, "exited %d", code);
    kui_picker_log_fallback(program, m, detail);
    return -1;
  }
  // The path is the text up to the first carriage return or line feed.
  size_t cut = strcspn(captured_out, "\r\n");
  captured_out[cut] = 0;
  // Success without a path gives the caller nothing to open, so it counts as a failed dialog and
  // not as a cancel.
  if (!captured_out[0]) {
    kui_picker_log_fallback(program, "exited 0 without printing a path", detail);
    return -1;
  }
  // A path cut by the capture or by the caller's buffer is not the chosen
  // path: refuse it rather than hand back another file's name.
  if ((out_overflow && cut == held[0]) || (out && size && cut > size - 1)) {
    // Reached when the capture overflowed with no line end in it, or when the path is longer than
    // the caller can hold: a size of 10 takes 9 characters and refuses 10.
    if (out && size) out[0] = 0;
    message_box(program, kTooLong);
    // Returns 0 and not -1, so choose does not open a second dialog after the message.
    return 0;
  }
  if (out && size) kui_copy_str(out, size, captured_out);
  return 1;
}

bool kui_native_picker_available() { return kui_program_on_path("zenity") || kui_program_on_path("kdialog"); }

int kui_pick_file_native(const char* title, const char* const* patterns, int count, const char* label, char* out,
                         size_t size) {
  // Cleared before any dialog runs, so a cancel or failure leaves an empty string and not an older
  // path.
  if (out && size) out[0] = 0;
  return choose([&](bool kdialog) {
    return kdialog ? kui_kdialog_open_file(title, patterns, count, label, out, size)
                   : kui_zenity_open_file(title, patterns, count, label, out, size);
  });
}

int kui_pick_folder_native(const char* title, const char* start, char* out, size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  return choose([&](bool kdialog) {
    return kdialog ? kui_kdialog_pick_folder(title, start, out, size) : kui_zenity_pick_folder(title, start, out, size);
  });
}

int kui_pick_save_file_native(const char* title, const char* const* patterns, int count, const char* label,
                              char* out, size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  return choose([&](bool kdialog) {
    return kdialog ? kui_kdialog_save_file(title, patterns, count, label, out, size)
                   : kui_zenity_save_file(title, patterns, count, label, out, size);
  });
}

int kui_pick_folder_native_default(const char* title, char* out, size_t size) {
  return kui_pick_folder_native(title, nullptr, out, size);
}

// Cancelling and having no native dialog both come back as false here.
bool kui_pick_game_file_native(char* out, size_t size) {
  if (!out || !size) return false;
  return kui_pick_file_native("Select game file", nullptr, 0, nullptr, out, size) == 1;
}

void kui_picker_filter_summary(const char* const* patterns, int count, char* out, size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  bool others = !patterns || count < 1;
  int listed = 0;
  for (int i = 0; patterns && i < count; ++i) {
    const char* p = patterns[i];
    if (!text_set(p)) continue;
    if (!strcmp(p, "*") || !strcmp(p, "*.*")) {
      others = true;
      continue;
    }
    bool seen = false;
    for (int j = 0; j < i; ++j)
      if (text_set(patterns[j]) && kui_str_ieq_ascii(patterns[j], p)) seen = true;
    if (seen) continue;
    // The leading star of "*.cue" is dropped to show ".cue"; other patterns appear as they are.
    // The counter rises with each one listed, so the comma starts with the second.
    kui_append_format(out, size, "%s%s", listed++ ? ", " : "", p[0] == '*' && p[1] == '.' ? p + 1 : p);
  }
  if (!listed)
    kui_copy_str(out, size, "Any file");
  else if (others)
    kui_append_format(out, size, " (other filenames also shown)");
}

void kui_picker_filter_label(const char* description, const char* const* patterns, int count, char* out,
                             size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  char summary[512];
  kui_picker_filter_summary(patterns, count, summary, sizeof summary);
  if (text_set(description))
    snprintf(out, size, "%s (%s)", description, summary);
  else
    kui_copy_str(out, size, summary);
}

int kui_pick_file_checked(const char* title, const char* const* patterns, int count, const char* label, char* out,
                          size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  char summary[512], full[768];
  kui_picker_filter_summary(patterns, count, summary, sizeof summary);
  kui_picker_filter_label(label, patterns, count, full, sizeof full);
  int r = kui_pick_file_native(title, patterns, count, full, out, size);
  // Cancel and failure pass through unchanged, and without patterns there is nothing to check the
  // chosen file against.
  if (r != 1 || !patterns || count < 1) return r;
  // The extension is looked for in the file name alone, so the dot in "/games/v1.2/rom" does not
  // count and that file has none.
  const char* name = strrchr(out, '/');
  name = name ? name + 1 : out;
  const char* ext = strrchr(name, '.');
  for (int i = 0; i < count; ++i) {
    const char* p = patterns[i];
    if (!text_set(p)) continue;
    // A wildcard among the patterns accepts the file whatever its extension, even one with none.
    if (!strcmp(p, "*") || !strcmp(p, "*.*")) return 1;
    if (ext && p[0] == '*' && p[1] == '.' && p[2] && kui_str_ieq_ascii(p + 1, ext)) return 1;
  }
  char text[640];
  snprintf(text, sizeof text, "This file type is not supported here.\nChoose a file with one of these extensions: %s",
           summary);
  message_box(text_set(title) ? title : "Select file", text);
  // The refused path is wiped and the result is that of a cancel, so the caller does not open the
  // built-in browser on top of the message.
  out[0] = 0;
  return 0;
}

// This and the next two wrappers fold 0 and -1 into false; a caller that must tell a cancel from a
// missing dialog needs the int versions.
bool kui_pick_folder_native_ok(const char* title, const char* start, char* out, size_t size) {
  return kui_pick_folder_native(title, start, out, size) == 1;
}
bool kui_pick_file_checked_ok(const char* title, const char* const* patterns, int count, const char* label,
                              char* out, size_t size) {
  return kui_pick_file_checked(title, patterns, count, label, out, size) == 1;
}
bool kui_pick_save_file_native_ok(const char* title, const char* const* patterns, int count, const char* label,
                                  char* out, size_t size) {
  return kui_pick_save_file_native(title, patterns, count, label, out, size) == 1;
}

// Returns true when the test was asked for and has run, whatever its outcome. An unset or empty
// variable, "0" or "false" returns false without opening a dialog.
bool kui_picker_selftest() {
  const char* v = getenv("KESTREL_UI_PICKER_SELFTEST");
  if (!v || !*v || !strcmp(v, "0") || !strcmp(v, "false")) return false;
  bool available = kui_native_picker_available();
  printf("[picker-selftest] native_available=%d\n", available ? 1 : 0);
  if (available) {
    char path[4096];
    int r = kui_pick_file_checked("Select game file", nullptr, 0, nullptr, path, sizeof path);
    printf("[picker-selftest] result=%d path=[%s]\n", r, path);
    // Only -1 means the built-in browser would take over; a cancelled dialog prints "no".
    printf("[picker-selftest] builtin_fallback=%s\n", r == -1 ? "yes" : "no");
  } else {
    printf("[picker-selftest] result=-1 path=[]\n");
    printf("[picker-selftest] builtin_fallback=yes\n");
  }
  fflush(stdout);
  return true;
}
