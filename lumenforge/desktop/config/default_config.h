// The default config.ini text (the title's own, the built-in one, or the built-in
// one with the alternative hotkey block) and the writer of its fallback copy.
#pragma once

enum { DEFAULT_CONFIG_TEXT_LENGTH = 2008 };

const char* default_config_text(void);
const char* builtin_default_config_text(void);
// Creates path holding default_config_text(), only where nothing of that name
// stands (a link included); a file cut short is removed again.
bool default_config_create(const char* path);
void write_default_config_next_to(const char* program_path);
