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
