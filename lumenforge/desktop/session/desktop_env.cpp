// The host's switches in the environment.
#include "lumenforge/desktop/session/desktop_env.h"

#include <cstdio>
#include <cstdlib>

#include "lumenforge/desktop/session/desktop_descriptor.h"

// An empty value counts as unset, so LUMENFORGE_X= does not hide a value given under the title's
// prefix. Until a descriptor is set, only the LUMENFORGE_ name can match.
const char* desktop_getenv(const char* name) {
  if (!name) return nullptr;
  char var[96];
  snprintf(var, sizeof var, "LUMENFORGE_%s", name);
  const char* v = getenv(var);
  if (v && *v) return v;
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->env_prefix && *d->env_prefix) {
    snprintf(var, sizeof var, "%s_%s", d->env_prefix, name);
    v = getenv(var);
    if (v && *v) return v;
  }
  return nullptr;
}
