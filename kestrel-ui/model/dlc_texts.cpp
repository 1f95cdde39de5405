// The host's DLC texts kept by the model.
#include "kestrel-ui/model/dlc_texts.h"

#include "kestrel-ui/model/text_util.h"

void kui_read_host_dlc_texts(LauncherModel* m) {
  if (!m) return;
  if (m->host.dlc_folder) kui_copy_str(m->dlc_path, sizeof m->dlc_path, m->host.dlc_folder);
  if (m->host.dlc_title) kui_copy_str(m->dlc_summary, sizeof m->dlc_summary, m->host.dlc_title);
}
