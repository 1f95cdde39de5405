// The runtime's own Mods provider: the slots through which the launcher lists and
// changes packages, and the composition of two providers into one table.
#pragma once

int provider_feature_enable(void* user, const char* package_id, const char* feature_id, int enabled);
int provider_feature_set_option(void* user, const char* package_id, const char* feature_id, const char* option_key,
                                const char* value);
int provider_enable(void* user, const char* package_id, int enabled);
int provider_select(void* user, const char* package_id, const char* version);
int provider_set_option(void* user, const char* package_id, const char* option_key, const char* value);
int provider_feature_resource_set_path(void* user, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path);

struct KestrelLauncherCModProvider;
// Composes two providers into one table (either alone when the other is null); at
// most 16 composed tables are in use, and asking for a 17th ends the process.
KestrelLauncherCModProvider* mods_provider_compose(KestrelLauncherCModProvider* a, KestrelLauncherCModProvider* b);
// Forgets every composed table (the next composition starts at the first cell).
void mods_provider_compose_reset();
