// The --script language: timed button presses, waits, pokes into work RAM,
// conditions on work RAM, state slots, resets, dumps and hot-key commands.
#pragma once
#include <cstdint>

// What the script acts on; the host start-up fills the live operations.
struct ScriptHost {
  uint8_t* (*wram)(void);                 // 128 KiB of work RAM, or null
  unsigned (*frame)(void);                // the current frame number
  void (*hotkey)(int command);            // a key command as a press
  uint16_t (*command_of)(const char* keymap_row);  // first command of a [KeyMap] row
  bool (*renderer_is_new)(void);
  bool (*save_slot)(int slot);  // true when the state was written
  bool (*load_slot)(int slot);  // true when the state was loaded
  void (*reset)(void);
  void (*after_state_load)(void);
  int (*dump)(const char* dir, const char* name);  // 0 all files written, else partial
  void (*set_turbo)(bool on);
};
void input_script_set_host(const ScriptHost* host);
// The operations the script acts on now (as the host installed them).
const ScriptHost& input_script_host(void);

bool input_script_load(const char* path);
uint32_t input_script_step(void);
bool input_script_quit_requested(void);
bool input_script_failed(void);
// Why a failed script ended the run (the stop reason).
const char* input_script_failure(void);
unsigned input_script_ports(void);  // bit 0 port 1, bit 1 port 2
void forced_pokes_apply(void);
void input_script_free(void);
int input_script_entry_count(void);

uint32_t script_buttons(const char* text);
// A new buffer of the bytes (caller frees), or null when the text is not an even
// count of hex digits or address + length passes the end of work RAM.
uint8_t* hex_bytes(unsigned address, const char* text, int* length);
// A dump name is a base name: the files are <folder>/<name><suffix>, so a name
// with a '/' in it could lead out of the folder and is refused. Anything else
// (dots, "..", '\\', non-ASCII bytes, an empty name) stays inside it.
bool script_dump_name_valid(const char* name);
