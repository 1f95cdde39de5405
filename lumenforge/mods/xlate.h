// The translation layer: a table of ROM, work RAM and VRAM patches whose
// replacement text or bytes come by language, written only while the memory holds
// a value the table knows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Holds the data of the translation layer: glyphs and patches as read from the table, and the one
// state that owns them. Loading fills the lists, and applying reads them and updates the flags and
// counters. The encoder swaps each character for its glyph's bytes.
struct XlateGlyph {
  std::string character;
  std::vector<uint8_t> bytes;
};

struct XlatePatch {
  std::string kind;
  uint32_t address = 0;
  // The original bytes, whose length fixes the size of each replacement; a patch without them is
  // not applied.
  std::vector<uint8_t> source;
  // Keyed by language, like text below; bytes win where a language has both.
  std::map<std::string, std::vector<uint8_t>> bytes;
  std::map<std::string, std::string> text;
  // Byte address in VRAM; the guard is read only for VRAM patches.
  uint32_t guard_address = 0;
  std::vector<uint8_t> guard;
};

struct XlateState {
  std::string table_path;
  std::string default_language = "en";
  std::string language = "off";
  std::map<std::string, std::string> fallbacks;
  std::string last_error;
  std::vector<XlateGlyph> glyphs;
  std::vector<XlatePatch> rom_patches, ram_patches, vram_patches;
  // Stays 0 until a table has loaded completely, and xlate_apply does nothing before that.
  uint8_t active = 0;
  uint8_t rom_pending = 1;
  uint8_t vram_pending = 1;
  // Count patches that changed memory, not passes made.
  uint64_t rom_applies = 0, ram_applies = 0, vram_applies = 0;
};

XlateState& xlate_state();
bool xlate_load_table(const char* path, const char* language);
void xlate_reset();
void xlate_set_language(const char* language);
void xlate_language_text(char* buffer, size_t size);
const char* xlate_last_error();
void xlate_note_vram_write(uint16_t word_address);
void xlate_apply();
int xlate_command(const char* command, char* buffer, size_t size);

std::string xlate_trim(const std::string& text);
std::string xlate_json_escape(const std::string& text);
bool xlate_parse_number(const std::string& text, uint32_t* out);
bool xlate_parse_quoted(const std::string& text, std::string* out);
bool xlate_parse_hex(const std::string& text, std::vector<uint8_t>* out);
std::vector<std::string> xlate_language_chain(const std::string& language);
bool xlate_encode_text(const std::string& text, std::vector<uint8_t>* out, std::string* error);
bool xlate_resolve_patch(const XlatePatch& patch, const std::string& language, std::vector<uint8_t>* out);
bool xlate_holds_known_value(const XlatePatch& patch, const uint8_t* memory, size_t length);
