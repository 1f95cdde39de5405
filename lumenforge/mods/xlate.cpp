// Translation tables: the loader, the language chain, glyph encoding and the
// guarded writes into ROM, work RAM and VRAM.
#include "lumenforge/mods/xlate.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/mods/mod_text.h"
#include "lumenforge/ppu/ppu.h"

// Loads a translation table into one process-wide state and writes its replacements into the
// emulated memories. xlate_load_table fills that state and marks it active; xlate_apply then
// resolves each patch through the language chain, encodes its text with the glyph table and writes
// only where the guard checks allow it. Pending flags limit the ROM and VRAM passes to calls after
// a load, a language change or, for VRAM, a noted write. Work RAM is checked on each call. The
// functions share the state without a lock.
XlateState& xlate_state() {
  static XlateState s;
  return s;
}

std::string xlate_trim(const std::string& text) { return mod_text_trim(text); }

// The five escapes of the mods' quoted texts are the JSON ones too.
std::string xlate_json_escape(const std::string& text) {
  std::string quoted = mod_quote_text(text);
  // Drops the quote character at each end, since callers put the text between quotes of their own.
  return quoted.substr(1, quoted.size() - 2);
}

// Simpler than manifest_read_u32: no sign, quotes, binary or octal, so "010" is 10 here and 8
// there.
bool xlate_parse_number(const std::string& text, uint32_t* out) {
  std::string t = xlate_trim(text);
  unsigned base = 10;
  size_t i = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= t.size()) return false;
  uint64_t v = 0;
  for (; i < t.size(); i++) {
    char c = t[i];
    unsigned d = c >= '0' && c <= '9' ? unsigned(c - '0')
                 : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                        : 99;
    if (d >= base) return false;
    v = v * base + d;
    // Checked after each digit, so v stays below 2^32 before the next multiplication and the
    // 64-bit sum cannot wrap.
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = uint32_t(v);
  return true;
}

bool xlate_parse_quoted(const std::string& text, std::string* out) { return manifest_read_string(text, out); }

bool xlate_parse_hex(const std::string& text, std::vector<uint8_t>* out) {
  std::string q;
  if (!xlate_parse_quoted(text, &q)) return false;
  std::string digits;
  for (char c : q) {
    // Separators may stand anywhere between digits, so "A9-01", "A9 01" and "A901" all give the
    // bytes A9 01.
    if (c == '-' || c == ':' || c == '_' || c == ' ' || (c >= '\t' && c <= '\r')) continue;
    digits += c;
  }
  // An odd count would leave half a byte. A quoted text without digits is accepted and gives an
  // empty vector.
  if (digits.size() % 2) return false;
  std::vector<uint8_t> bytes(digits.size() / 2);
  if (!mod_hex_decode(digits, bytes.data(), bytes.size())) return false;
  *out = std::move(bytes);
  return true;
}

// Lists the languages to try in order. With fallbacks fr to en and en to fr, "fr" gives fr, en and
// stops at the repeat. The chain ends at eight entries, at "off", or at a language without a
// fallback.
std::vector<std::string> xlate_language_chain(const std::string& language) {
  const XlateState& s = xlate_state();
  std::vector<std::string> chain;
  std::string lang = language.empty() ? s.default_language : language;
  for (int i = 0; i < 8; i++) {
    if (lang.empty() || lang == "off") break;
    bool seen = false;
    for (const std::string& l : chain) seen = seen || l == lang;
    if (seen) break;
    chain.push_back(lang);
    auto it = s.fallbacks.find(lang);
    if (it == s.fallbacks.end()) break;
    lang = it->second;
  }
  return chain;
}

bool xlate_encode_text(const std::string& text, std::vector<uint8_t>* out, std::string* error) {
  const XlateState& s = xlate_state();
  out->clear();
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = uint8_t(text[i]);
    // The lead byte gives the length of the UTF-8 sequence: 0xC3 is 110xxxxx in binary, so two
    // bytes. A stray continuation byte, or a sequence cut off by the end of the text, is taken as
    // a single byte.
    size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + n > text.size()) n = 1;
    std::string ch = text.substr(i, n);
    i += n;
    const XlateGlyph* glyph = nullptr;
    // The first matching glyph wins, and glyphs come before the plain ASCII rule below, so a table
    // can remap ASCII letters too. One sequence is compared at a time, so a glyph of several
    // characters does not match.
    for (const XlateGlyph& g : s.glyphs)
      if (g.character == ch) {
        glyph = &g;
        break;
      }
    if (glyph) out->insert(out->end(), glyph->bytes.begin(), glyph->bytes.end());
    else if (n == 1 && lead < 0x80) out->push_back(lead);
    else {
      if (error) *error = "missing glyph mapping for '" + ch + "'";
      return false;
    }
  }
  return true;
}

bool xlate_resolve_patch(const XlatePatch& patch, const std::string& language, std::vector<uint8_t>* out) {
  if (language.empty() || language == "off") return false;
  // Within one language, ready bytes win over text. Text that cannot be encoded records the error
  // and the next language in the chain is tried, so last_error may be set although the call
  // succeeds.
  for (const std::string& lang : xlate_language_chain(language)) {
    auto b = patch.bytes.find(lang);
    if (b != patch.bytes.end()) {
      *out = b->second;
      return true;
    }
    auto t = patch.text.find(lang);
    if (t == patch.text.end()) continue;
    std::string error;
    if (xlate_encode_text(t->second, out, &error)) return true;
    xlate_state().last_error = error;
  }
  return false;
}

// Accepts the source and the replacement of each language in the patch, not just the current one.
// That is what lets a switch from one language to another overwrite the earlier translation, while
// other content is left alone. A value of a different length does not match.
bool xlate_holds_known_value(const XlatePatch& patch, const uint8_t* memory, size_t length) {
  auto equals = [&](const std::vector<uint8_t>& v) {
    return v.size() == length && (length == 0 || std::memcmp(v.data(), memory, length) == 0);
  };
  if (equals(patch.source)) return true;
  for (const auto& [lang, bytes] : patch.bytes)
    if (equals(bytes)) return true;
  for (const auto& [lang, text] : patch.text) {
    std::vector<uint8_t> encoded;
    if (xlate_encode_text(text, &encoded, nullptr) && equals(encoded)) return true;
  }
  return false;
}

// Assigns into the same object, so references from xlate_state stay valid. It also clears active
// and sets both pending flags again.
void xlate_reset() { xlate_state() = XlateState{}; }

namespace {
enum class XSection { None, Glyph, Rom, Ram, Vram, Ignored };

void patch_key(XlatePatch& p, const std::string& key, const std::string& value) {
  uint32_t n;
  std::vector<uint8_t> bytes;
  std::string text;
  if ((key == "addr" || key == "address") && xlate_parse_number(value, &n)) p.address = n;
  else if ((key == "source_hex" || key == "src_hex") && xlate_parse_hex(value, &bytes)) p.source = bytes;
  else if (key == "guard_address" && xlate_parse_number(value, &n)) p.guard_address = n;
  else if (key == "guard_hex" && xlate_parse_hex(value, &bytes)) p.guard = bytes;
  else if (key.size() > 4 && key.compare(key.size() - 4, 4, "_hex") == 0 && xlate_parse_hex(value, &bytes))
    p.bytes[key.substr(0, key.size() - 4)] = bytes;
  else if (xlate_parse_quoted(value, &text)) p.text[key] = text;
}

uint8_t vram_byte(const Ppu* ppu, uint32_t address) {
  // VRAM is an array of 16-bit words while the table uses byte addresses: address 3 is the high
  // byte of word 1.
  uint16_t w = ppu->vram[(address >> 1) & 0x7FFF];
  return address & 1 ? uint8_t(w >> 8) : uint8_t(w);
}

void set_vram_byte(Ppu* ppu, uint32_t address, uint8_t value) {
  uint16_t& w = ppu->vram[(address >> 1) & 0x7FFF];
  // Replaces one half of the word and keeps the other, which may lie outside the patch.
  w = address & 1 ? uint16_t((w & 0x00FF) | value << 8) : uint16_t((w & 0xFF00) | value);
}
}  // namespace

bool xlate_load_table(const char* path, const char* language) {
  // Resetting first means a failed load leaves the old table gone and the layer inactive.
  xlate_reset();
  XlateState& s = xlate_state();
  if (!path || !*path) {
    s.last_error = "missing translation table path";
    return false;
  }
  s.table_path = path;
  s.language = language && *language ? language : "off";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    s.last_error = std::string("cannot open translation table: ") + path;
    return false;
  }
  XSection section = XSection::None;
  std::string raw;
  unsigned line_no = 0;
  while (std::getline(in, raw)) {
    line_no++;
    std::string line = xlate_trim(manifest_strip_comment(raw));
    if (line.empty()) continue;
    // The shortest header, "[[]]", has an empty name and so opens an ignored section.
    if (line.size() > 3 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
      std::string name = xlate_trim(line.substr(2, line.size() - 4));
      if (name == "glyph") {
        s.glyphs.emplace_back();
        section = XSection::Glyph;
      } else if (name == "rom_patch") {
        s.rom_patches.emplace_back();
        s.rom_patches.back().kind = name;
        section = XSection::Rom;
      } else if (name == "ram_patch" || name == "entry" || name == "glyph_label") {
        s.ram_patches.emplace_back();
        s.ram_patches.back().kind = name;
        section = XSection::Ram;
      } else if (name == "vram_patch") {
        s.vram_patches.emplace_back();
        s.vram_patches.back().kind = name;
        section = XSection::Vram;
      } else {
        section = XSection::Ignored;
      }
      continue;
    }
    size_t eq = line.find('=');
    // A line that is neither a header nor a key with a value ends the load. Since active is still
    // 0, the patches read so far are not applied.
    if (eq == std::string::npos) {
      s.last_error = "invalid translation line " + std::to_string(line_no);
      return false;
    }
    std::string key = xlate_trim(line.substr(0, eq)), value = xlate_trim(line.substr(eq + 1)), text;
    switch (section) {
      case XSection::None:
        if (!xlate_parse_quoted(value, &text)) break;
        if (key == "default_lang") s.default_language = text;
        else if (key.size() > 9 && key.compare(0, 9, "fallback_") == 0) s.fallbacks[key.substr(9)] = text;
        else if (key.size() > 9 && key.compare(key.size() - 9, 9, "_fallback") == 0)
          s.fallbacks[key.substr(0, key.size() - 9)] = text;
        break;
      case XSection::Glyph: {
        std::vector<uint8_t> bytes;
        if ((key == "char" || key == "utf8") && xlate_parse_quoted(value, &text)) s.glyphs.back().character = text;
        else if ((key == "hex" || key == "bytes_hex") && xlate_parse_hex(value, &bytes)) s.glyphs.back().bytes = bytes;
        break;
      }
      case XSection::Rom: patch_key(s.rom_patches.back(), key, value); break;
      case XSection::Ram: patch_key(s.ram_patches.back(), key, value); break;
      case XSection::Vram: patch_key(s.vram_patches.back(), key, value); break;
      // Keys of unknown sections are skipped, but their lines must still hold an equals sign.
      case XSection::Ignored: break;
    }
  }
  // Drops glyphs that lack a character or bytes; one with no bytes would make its character vanish
  // from the encoded text.
  std::vector<XlateGlyph> complete;
  for (XlateGlyph& g : s.glyphs)
    if (!g.character.empty() && !g.bytes.empty()) complete.push_back(std::move(g));
  s.glyphs = std::move(complete);
  // Set last, so that no failed path above leaves the layer active.
  s.active = 1;
  s.vram_pending = 1;
  return true;
}

// Only marks work for the next xlate_apply. RAM has no flag because its patches are checked on
// each call.
void xlate_set_language(const char* language) {
  XlateState& s = xlate_state();
  s.language = language && *language ? language : "off";
  s.rom_pending = 1;
  s.vram_pending = 1;
}

void xlate_language_text(char* buffer, size_t size) {
  if (!buffer || size < 1) return;
  const XlateState& s = xlate_state();
  mod_copy_text(buffer, size, !s.active || s.language.empty() ? "off" : s.language);
}

const char* xlate_last_error() { return xlate_state().last_error.c_str(); }

// The address is not used: a write anywhere makes the next xlate_apply check all VRAM patches
// again. The writes of set_vram_byte do not come through here, so applying does not re-arm itself.
void xlate_note_vram_write(uint16_t) {
  XlateState& s = xlate_state();
  if (s.active) s.vram_pending = 1;
}

void xlate_apply() {
  XlateState& s = xlate_state();
  if (!s.active) return;
  std::string lang = s.language.empty() ? s.default_language : s.language;
  if (s.rom_pending) {
    Cart* cart = g_snes ? g_snes->cart : nullptr;
    for (const XlatePatch& p : s.rom_patches) {
      // The sum is taken in 64 bits because a high address plus the size could wrap in 32 and pass
      // the test.
      if (!cart || !cart->rom || p.source.empty() || uint64_t(p.address) + p.source.size() > cart->rom_size) continue;
      std::vector<uint8_t> bytes;
      // ROM falls back to the source bytes, so switching to "off" restores the original text. The
      // RAM and VRAM passes skip such a patch instead.
      if (!xlate_resolve_patch(p, lang, &bytes)) bytes = p.source;
      uint8_t* at = cart->rom + p.address;
      // A replacement must be exactly as long as the source. The last comparison keeps rom_applies
      // counting real changes only.
      if (bytes.size() == p.source.size() && xlate_holds_known_value(p, at, bytes.size()) &&
          std::memcmp(at, bytes.data(), bytes.size()) != 0) {
        std::memcpy(at, bytes.data(), bytes.size());
        s.rom_applies++;
      }
    }
    s.rom_pending = 0;
  }
  for (const XlatePatch& p : s.ram_patches) {
    // Accepts a bus address or a plain offset: 0x7F1234 becomes 0x11234, while 0x1234 stays as it
    // is.
    uint32_t offset = p.address >= 0x7E0000 && p.address <= 0x7FFFFF ? p.address % 0x20000 : p.address;
    if (!g_snes || p.source.empty() || uint64_t(offset) + p.source.size() > 0x20000) continue;
    std::vector<uint8_t> bytes;
    if (!xlate_resolve_patch(p, lang, &bytes) || bytes.size() != p.source.size()) continue;
    uint8_t* at = g_ram + offset;
    if (xlate_holds_known_value(p, at, bytes.size()) && std::memcmp(at, bytes.data(), bytes.size()) != 0) {
      std::memcpy(at, bytes.data(), bytes.size());
      s.ram_applies++;
    }
  }
  if (s.vram_pending) {
    Ppu* ppu = ppu_current();
    for (const XlatePatch& p : s.vram_patches) {
      if (!ppu || p.source.empty() || uint64_t(p.address) + p.source.size() > 0x10000) continue;
      std::vector<uint8_t> bytes;
      if (!xlate_resolve_patch(p, lang, &bytes) || bytes.size() != p.source.size()) continue;
      std::vector<uint8_t> current(bytes.size());
      for (size_t i = 0; i < bytes.size(); i++) current[i] = vram_byte(ppu, p.address + uint32_t(i));
      bool allowed;
      // With guard bytes the guard alone decides, and the present content of the target is not
      // compared with the known values. Without them the target must hold a known value, as in
      // RAM.
      if (!p.guard.empty()) {
        allowed = uint64_t(p.guard_address) + p.guard.size() <= 0x10000;
        for (size_t i = 0; allowed && i < p.guard.size(); i++)
          allowed = vram_byte(ppu, p.guard_address + uint32_t(i)) == p.guard[i];
      } else {
        allowed = xlate_holds_known_value(p, current.data(), current.size());
      }
      if (allowed && current != bytes) {
        for (size_t i = 0; i < bytes.size(); i++) set_vram_byte(ppu, p.address + uint32_t(i), bytes[i]);
        s.vram_applies++;
      }
    }
    s.vram_pending = 0;
  }
}

int xlate_command(const char* command, char* buffer, size_t size) {
  if (!buffer || size < 1) return 0;
  std::string cmd = command ? command : "stats";
  if (cmd != "stats") {
    std::snprintf(buffer, size, "{\"ok\":false,\"error\":\"unsupported xlate command\"}");
    // 48 is the length of the whole message, matching the snprintf result below, which also counts
    // what did not fit. A result of size or more means the text was cut.
    return 48;
  }
  const XlateState& s = xlate_state();
  std::vector<std::string> chain = xlate_language_chain(s.language);
  // Takes the end of the fallback chain: with fr falling back to en, "fr" reports en. For "off"
  // the chain is empty and "off" itself is reported.
  std::string effective = !chain.empty() ? chain.back() : !s.language.empty() ? s.language : s.default_language;
  return std::snprintf(buffer, size,
                       "{\"ok\":true,\"language\":\"%s\",\"effective_language\":\"%s\",\"table\":\"%s\","
                       "\"rom_patches\":%zu,\"ram_patches\":%zu,\"vram_patches\":%zu,\"glyphs\":%zu,"
                       "\"language_fallbacks\":%zu,\"rom_applies\":%llu,\"ram_applies\":%llu,\"vram_applies\":%llu}",
                       xlate_json_escape(s.language).c_str(), xlate_json_escape(effective).c_str(),
                       xlate_json_escape(s.table_path).c_str(), s.rom_patches.size(), s.ram_patches.size(),
                       s.vram_patches.size(), s.glyphs.size(), s.fallbacks.size(),
                       (unsigned long long)s.rom_applies, (unsigned long long)s.ram_applies,
                       (unsigned long long)s.vram_applies);
}
