// DLC import, device attach and the console key.
#include "kestrel-ui/model/devices_and_dlc.h"

#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/text_util.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Returns void so that the import can refuse and leave in a single return statement.
void refuse_dlc(LauncherModel* m, const char* why) {
  m->dlc_failed = true;
  kui_copy_str(m->dlc_summary, sizeof m->dlc_summary, why);
}

// Report bytes reserved for each file; 3 files get 3 * 1056 + 1 = 3169 bytes, the last one for the
// terminator.
enum { kReportLine = 1056 };

}  // namespace

void kui_start_dlc_import(LauncherModel* m, const char* const* paths, size_t count) {
  // These cases return without touching the summary. The thread test matters because the job
  // record below is shared and gets wiped.
  if (!m || !m->host.dlc_import_fn || m->job_busy || kui_job_thread_alive() || !paths || count == 0) return;
  if (m->console_key_needed && !m->console_key_present) return refuse_dlc(m, "Common key required in Settings");
  // Keeps count * kReportLine + 1 from wrapping around, which would allocate too small a report.
  if (count > (SIZE_MAX - 1) / kReportLine) return refuse_dlc(m, "Too many DLC files selected");
  size_t capacity = count * kReportLine + 1;
  auto* entries = static_cast<KuiDlcEntry*>(calloc(count, sizeof(KuiDlcEntry)));
  char* report = static_cast<char*>(calloc(capacity, 1));
  if (!entries || !report) {
    free(entries);
    free(report);
    return refuse_dlc(m, "Not enough memory to import the selection");
  }
  for (size_t i = 0; i < count; ++i) {
    const char* p = paths[i];
    kui_copy_str(entries[i].path, sizeof entries[i].path, p);
    // A bad path does not stop the batch; its entry carries the message instead. A length equal to
    // the array size is already too long, as the terminator needs a byte.
    if (!p || !*p || strlen(p) >= sizeof entries[i].path)
      kui_copy_str(entries[i].message, sizeof entries[i].message, "Invalid or overlong DLC path");
  }
  LauncherJob* job = kui_job_record();
  memset(job, 0, sizeof *job);
  job->owner = m;
  job->kind = 7;
  job->progress = -1;
  job->dlc_list = entries;
  job->dlc_count = count;
  job->report = report;
  job->report_capacity = capacity;
  // The previous report is freed only after every refusal above has been passed, so a refused
  // import leaves it in place.
  free(m->dlc_report);
  m->dlc_report = nullptr;
  m->dlc_import_running = true;
  m->dlc_failed = false;
  m->job_busy = true;
  m->busy_phase = 0;
  m->progress = -1;
  m->error_text[0] = 0;
  kui_copy_str(m->job_title, sizeof m->job_title, "Importing DLC");
  kui_copy_str(m->status_text, sizeof m->status_text, "Importing DLC");
  if (kui_start_prepare_thread(m)) return;
  // No thread took the job, so the buffers are released here, and the pointers are cleared so the
  // shared record does not keep freed memory.
  free(job->dlc_list);
  free(job->report);
  job->dlc_list = nullptr;
  job->report = nullptr;
  m->dlc_import_running = false;
  refuse_dlc(m, m->error_text);
}

void kui_import_dlc_file(LauncherModel* m, const char* path) {
  const char* one[1] = {path};
  kui_start_dlc_import(m, one, 1);
}

bool kui_attach_device(LauncherModel* m, int row, const KestrelLauncherCPeripheralConfig* config) {
  if (!m || !m->host.device_rows || !m->host.attach_device_fn || !config || row < 0 ||
      row >= m->host.device_row_count)
    return false;
  KestrelLauncherCPeripheralRow& r = m->host.device_rows[row];
  // The order of the tests matters: the index is checked before kinds is read, and the path must
  // have a terminator within its array before it counts as a string. An empty path passes only for
  // a kind that needs no image.
  bool valid = r.kinds && config->kind_index >= 0 && config->kind_index < r.kind_count &&
               memchr(config->image_path, 0, sizeof config->image_path) &&
               (!r.kinds[config->kind_index].needs_image || config->image_path[0]);
  if (!valid) {
    kui_copy_str(r.message, sizeof r.message, "Select a valid device and image first.");
    return false;
  }
  r.message[0] = 0;
  if (m->host.attach_device_fn(m->host.attach_device_user, row, config, r.message, sizeof r.message)) {
    // The row takes the new configuration only after the host accepts it, so a failed attach keeps
    // the earlier one.
    r.config = *config;
    r.attached = 1;
    return true;
  }
  r.message[sizeof r.message - 1] = 0;
  if (!r.message[0]) kui_copy_str(r.message, sizeof r.message, "The device could not be attached.");
  return false;
}

bool kui_set_console_key(LauncherModel* m, const char* key) {
  if (!m || m->job_busy || !m->console_key_buffer || !m->console_key_buffer_size) return false;
  m->console_key_message[0] = 0;
  if (!key) key = "";
  // With a check function this code does not write the key buffer itself; without one the key is
  // copied if it fits with its terminator. Either way, presence is then read from the buffer. In
  // the copying case an empty key clears it and the call still returns true.
  if (KuiConsoleKeyCheckFn check = m->host.console_key_check_fn) {
    if (!check(m->host.console_key_user, key, m->console_key_message, sizeof m->console_key_message)) {
      m->console_key_message[sizeof m->console_key_message - 1] = 0;
      return false;
    }
  } else {
    if (strlen(key) >= m->console_key_buffer_size) return false;
    memcpy(m->console_key_buffer, key, strlen(key) + 1);
  }
  m->console_key_present = memchr(m->console_key_buffer, 0, m->console_key_buffer_size) && m->console_key_buffer[0];
  // A disc that was waiting for the key is prepared now. The local copy keeps the path steady even
  // if the model's field changes during the call.
  if (m->console_key_present && m->pending_source[0]) {
    char path[512];
    kui_copy_str(path, sizeof path, m->pending_source);
    kui_start_disc_prepare(m, path);
  }
  return true;
}
