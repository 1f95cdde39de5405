// Disc slots: switching and filling missing discs.
#include "kestrel-ui/model/disc_slots.h"

#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/text_util.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Replaces every "word sep A" (word letters in any case) not followed by a
// digit by the same word and separator followed by B. False when nothing was
// replaced or the result outgrows 511 characters.
bool renumber(const char* path, const char* word, const char* sep, int a, int b, std::string& out) {
  std::string pattern = std::string(word) + sep + std::to_string(a);
  std::string number = std::to_string(b);
  size_t wl = strlen(word), sl = strlen(sep), pl = pattern.size(), n = strlen(path);
  out.clear();
  bool replaced = false;
  for (size_t i = 0; i < n;) {
    // The length test comes first and keeps both comparisons inside the path; at the very end
    // path[i + pl] is the terminator, which is no digit. With "disc", a space, 1 and 2, "Game
    // (Disc 1).cue" becomes "Game (Disc 2).cue", while "Disc 10" stays as it is.
    bool match = i + pl <= n && strncasecmp(path + i, word, wl) == 0 &&
                 memcmp(path + i + wl, pattern.data() + wl, pl - wl) == 0 &&
                 !isdigit(static_cast<unsigned char>(path[i + pl]));
    if (match) {
      out.append(path + i, wl + sl);  // the word and separator as written
      out += number;
      i += pl;
      replaced = true;
    } else {
      out += path[i++];
    }
  }
  return replaced && out.size() <= 511;
}

}  // namespace

void kui_select_disc(LauncherModel* m, int d) {
  if (!kui_disc_in_range(m, d) || d == m->current_disc) return;
  m->current_disc = d;
  int sel = m->start_point_selected;
  if (sel >= 0 && sel < m->start_point_count) {
    const KuiStartPoint& sp = m->start_points[sel];
    // A start point of kind 1 tied to another disc number cannot stay selected; a disc of 0 or
    // less ties it to none.
    if (sp.kind == 1 && sp.disc > 0 && sp.disc != kui_disc_number(m, d)) m->start_point_selected = -1;
  }
  // kui_disc_path may point into the model that kui_select_rom is handed, so the call gets a copy.
  char path[1024];
  kui_copy_str(path, sizeof path, kui_disc_path(m, d));
  kui_select_rom(m, path);
}

void kui_set_disc_path(LauncherModel* m, int d, const char* p) {
  if (!kui_disc_in_range(m, d)) return;
  char text[1024];
  if (p && kui_is_sbi_path(p)) {
    m->error_text[0] = 0;
    // The slot's disc: the user's path, else the host's default one.
    char disc[1024];
    kui_copy_str(disc, sizeof disc, kui_disc_path(m, d));
    if (!disc[0] || !m->host.sbi_fn) {
      kui_copy_str(m->error_text, sizeof m->error_text,
                   "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    char out[1024] = "";
    // On failure the slot keeps its earlier path; on success the path written by the hook is
    // stored in place of the SBI file's.
    if (!m->host.sbi_fn(disc, p, out, sizeof out, m->error_text, sizeof m->error_text)) return;
    out[sizeof out - 1] = 0;
    m->error_text[sizeof m->error_text - 1] = 0;
    kui_copy_str(text, sizeof text, out);
  } else {
    kui_copy_str(text, sizeof text, p);
  }
  kui_copy_str(m->disc_paths[d], sizeof m->disc_paths[d], text);
  // For another slot the path is just stored; the current slot is selected again so the chosen
  // game follows its new path.
  if (d == m->current_disc) {
    char path[1024];
    kui_copy_str(path, sizeof path, kui_disc_path(m, d));
    kui_select_rom(m, path);
  }
}

int kui_autofill_disc_slots(LauncherModel* m) {
  if (!m || m->disc_count < 2) return 0;
  int t = -1;
  for (int i = 0; i < m->disc_count && t < 0; ++i)
    if (kui_file_exists(kui_disc_path(m, i))) t = i;
  if (t < 0) return 0;
  // Copied, because kui_set_disc_path below writes to the model this pointer may lead into.
  std::string template_path = kui_disc_path(m, t);
  int a = kui_disc_number(m, t), filled = 0;
  for (int j = 0; j < m->disc_count; ++j) {
    int b = kui_disc_number(m, j);
    // A slot with the template's own number is skipped, since renumbering would yield the same
    // file.
    if (j == t || b == a) continue;
    for (const char* word : {"disc", "cd"})
      for (const char* sep : {" ", ""}) {
        // Tested again for each spelling ("disc 1", "disc1", "cd 1", "cd1"), so once one of them
        // fills the slot the rest are passed over.
        if (kui_disc_present(m, j)) continue;
        std::string candidate;
        if (renumber(template_path.c_str(), word, sep, a, b, candidate) && kui_path_readable(candidate.c_str())) {
          kui_set_disc_path(m, j, candidate.c_str());
          ++filled;
        }
      }
  }
  return filled;
}
