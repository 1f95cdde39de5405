#include "kestrel-ui/screens/emoji_text.h"

void kui_text_with_emoji(const char* source, char* destination, size_t size) {
  (void)source;
  if (destination && size) destination[0] = 0;
}
void kui_set_flag_oracle(const KuiFlagOracle*) {}
void kui_country_badge(const LauncherTheme&, const char*) {}
