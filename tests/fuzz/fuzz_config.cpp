// config.ini with its include lines and config.local.ini, read through the
// reader's file access from an in-memory file table. Whatever the text, the
// values read are written back by the writer into config.ini and read again from
// the same table: they come out the same (unless the writer made a config.ini
// that another file includes). Extra bindings of every kind take part.
//
// Input: the files of the table split at NUL bytes, in the order config.ini,
// config.local.ini, a.ini, b.ini, sub/c.ini (an empty part = no such file).
//
// Bindings enough to fill the key or pad table stop the program ("Too many
// keys", "Too many joypad keys"): such an input ends there, since that stop is
// what the program does with it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_config", what); }

std::map<std::string, std::string> g_files;

uint8_t* table_read(void*, const char* path, size_t* length) {
  auto it = g_files.find(path);
  if (it == g_files.end()) return nullptr;
  uint8_t* text = static_cast<uint8_t*>(std::malloc(it->second.size() + 1));
  std::memcpy(text, it->second.data(), it->second.size());
  text[it->second.size()] = 0;
  if (length) *length = it->second.size();
  return text;
}

// Extra bindings of every type, as a title registers them.
struct Extras {
  uint8_t flag, small;
  uint16_t medium;
  int32_t whole;
  float single;
  double precise;
  char text[24];
} g_extras;
const ExtraConfigBinding kExtras[] = {
    {"Title", "Flag", 0, &g_extras.flag, 0, nullptr, nullptr},
    {"Title", "Small", 1, &g_extras.small, 0, nullptr, nullptr},
    {"Title", "Medium", 2, &g_extras.medium, 0, nullptr, nullptr},
    {"Title", "Whole", 3, &g_extras.whole, 0, nullptr, nullptr},
    {"Title", "Single", 4, &g_extras.single, 0, nullptr, nullptr},
    {"Title", "Precise", 5, &g_extras.precise, 0, nullptr, nullptr},
    {"Title", "Text", 6, g_extras.text, sizeof g_extras.text, nullptr, nullptr},
    {"General", "TitleTune", 3, &g_extras.whole, 0, nullptr, nullptr},
};

// A text field as its text: the bytes after its end are left from longer texts
// read before and are no value.
void text_only(std::string* v, size_t at, size_t size) {
  const size_t n = strnlen(v->data() + at, size);
  if (n < size) v->replace(at + n, size - n, size - n, '\0');
}

// A text cut to its field's size: the blanks, tabs and carriage returns the cut
// leaves at its end are written back and then trimmed from the line by the
// reader, as from any value, so they are no part of it either.
void cut_text_only(std::string* v, size_t at, size_t size) {
  text_only(v, at, size);
  size_t n = strnlen(v->data() + at, size);
  while (n > 0 && ((*v)[at + n - 1] == ' ' || (*v)[at + n - 1] == '\t' || (*v)[at + n - 1] == '\r'))
    (*v)[at + --n] = '\0';
}

// The values read: the record up to its reader flags, the shader by its text,
// and the extra bindings' targets.
std::string values() {
  std::string v(reinterpret_cast<const char*>(&g_config), offsetof(HostConfig, source_given));
  const size_t shader_at = offsetof(HostConfig, Shader);
  v.replace(shader_at, sizeof g_config.Shader, sizeof g_config.Shader, '\0');
  // A WindowScale of 0 (the start-up's choice) is written as 3.
  if (g_config.WindowScale == 0) v[offsetof(HostConfig, WindowScale)] = 3;
  // An empty renderer name is how the defaults say "auto", which the writer spells.
  if (!g_config.Renderer[0]) {
    std::string word(sizeof g_config.Renderer, '\0');
    word.replace(0, 4, "auto");
    v.replace(offsetof(HostConfig, Renderer), word.size(), word);
  }
  cut_text_only(&v, offsetof(HostConfig, PlayerName), sizeof g_config.PlayerName);
  cut_text_only(&v, offsetof(HostConfig, RewindGesture), sizeof g_config.RewindGesture);
  cut_text_only(&v, offsetof(HostConfig, LauncherGesture), sizeof g_config.LauncherGesture);
  cut_text_only(&v, offsetof(HostConfig, Renderer), sizeof g_config.Renderer);
  for (int p = 0; p < 8; p++) text_only(&v, offsetof(HostConfig, Guid) + 33 * size_t(p), 33);
  // A player without a dead zone of its own is written with the common one in
  // percent, which reads back as that player's own (a percentage above 100 or
  // below 0 is refused, and the player keeps following the common one).
  const int percent = int(((long)g_config.GamepadDeadzone * 100 + 16383) / 32767);
  for (int p = 0; p < 8; p++)
    if (g_config.Deadzone[p] < 0 && percent >= 0 && percent <= 100) {
      const int32_t own = int32_t((percent * 32767 + 50) / 100);
      v.replace(offsetof(HostConfig, Deadzone) + sizeof own * size_t(p), sizeof own,
                reinterpret_cast<const char*>(&own), sizeof own);
    }
  v += g_config.Shader ? std::string("shader:") + g_config.Shader : std::string("no shader");
  v += '\0';
  const size_t extras_at = v.size();
  v.append(reinterpret_cast<const char*>(&g_extras), sizeof g_extras);
  text_only(&v, extras_at + offsetof(Extras, text), sizeof g_extras.text);
  return v;
}

// A full key or pad table: the program stops there (thrown out of the read
// from the fatal path, instead of ending the process).
struct TablesFull {};
void stop_at_full_tables(const char* message) {
  if (std::strcmp(message, "Too many keys") == 0 || std::strcmp(message, "Too many joypad keys") == 0)
    throw TablesFull{};
}

// The values read; false when the bindings filled a table.
bool read_all_files(std::string* out) {
  config_reset_all();
  std::memset(&g_extras, 0, sizeof g_extras);
  config_register_extra_bindings(kExtras, int(sizeof kExtras / sizeof kExtras[0]));
  static const ConfigFileAccess access = {nullptr, table_read};
  config_set_file_access(&access);
  desktop_set_fatal_box(stop_at_full_tables);
  bool whole = true;
  try {
    config_read("config.ini");
    if (g_files.count("config.local.ini")) config_read("config.local.ini");
  } catch (const TablesFull&) {
    whole = false;
  }
  desktop_set_fatal_box(nullptr);
  config_set_file_access(nullptr);
  *out = values();
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"config.ini", "config.local.ini", "a.ini", "b.ini", "sub/c.ini"};
  g_files.clear();
  size_t part = 0, start = 0;
  for (size_t i = 0; i <= size && part < 5; i++) {
    if (i == size || data[i] == 0) {
      if (i > start) g_files[kNames[part]].assign(reinterpret_cast<const char*>(data + start), i - start);
      part++;
      start = i + 1;
    }
  }
  std::string first;
  if (!read_all_files(&first)) {
    config_reset_all();
    return 0;
  }
  // Where there was no config.ini, the writer makes one: a file that includes
  // config.ini reads it the second time (and the include count grows), so its
  // values may rightly differ. Such inputs are read again but not compared.
  bool includes_new_file = false;
  if (!g_files.count("config.ini"))
    for (const auto& [name, text] : g_files) includes_new_file |= text.find("config.ini") != std::string::npos;

  // Written back over a copy of config.ini on disk, then read again.
  const std::filesystem::path path = fuzzwork::dir("fuzz-config") / "config.ini";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (g_files.count("config.ini") && !fuzzwork::write(path, g_files["config.ini"])) fault("cannot write the work file");
  if (!WriteConfigFile(path.c_str())) fault("the writer failed");
  g_files["config.ini"] = fuzzwork::read(path);
  std::string second;
  if (!read_all_files(&second) && !includes_new_file) fault("the written file fills the key tables");
  if (first != second && !includes_new_file) {
    for (size_t k = 0; k < first.size() && k < second.size(); k++)
      if (first[k] != second[k]) {
        auto around = [&](const std::string& v) {
          std::string out;
          for (size_t i = k < 8 ? 0 : k - 8; i < k + 24 && i < v.size(); i++)
            out += (v[i] >= 0x20 && v[i] < 0x7F) ? std::string(1, v[i]) : "\\x" + std::to_string(uint8_t(v[i]));
          return out;
        };
        fault("values differ after writing back, from byte " + std::to_string(k) + ": [" + around(first) +
              "] then [" + around(second) + "]");
      }
    fault("values differ after writing back");
  }
  config_reset_all();
  return 0;
}
