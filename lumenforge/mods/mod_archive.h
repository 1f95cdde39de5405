// ".snesmod" package archives: install from a file or from received bytes, remove,
// the canonical stored archive of an installed version and its digest.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lumenforge/mods/mod_runtime.h"

// Largest archive, file and expanded package (256 MiB).
constexpr uint64_t kModArchiveLimit = 268435456;
constexpr size_t kModPackMaxFiles = 4096;

// What an install does when the version is installed already: refuse, or
// replace it (the installed tree is swapped out in one exchange where the file
// system can, else removed before the new tree is renamed onto its place).
enum class ModInstallExisting { Refuse, Replace };
bool mod_archive_install(const std::filesystem::path& mods_root, const std::string& archive_path,
                         std::string* package_id, std::string* version, std::string* error,
                         ModInstallExisting existing);
bool mod_package_pack(const std::filesystem::path& directory, std::vector<uint8_t>* out, std::string* error);
bool mod_package_digest(ModRuntime& rt, const std::string& package_id, const std::string& version,
                        std::string* digest);
bool mod_read_file_bytes(const std::filesystem::path& path, std::vector<uint8_t>* out, std::string* error);
bool mod_file_sha256_hex(const std::filesystem::path& path, std::string* digest, std::string* error);
// Drops what the runtime remembers about one package version (its digest and
// whether it ships only a manifest).
void mod_forget_package_version(ModRuntime& rt, const std::string& package_id, const std::string& version);

int provider_install(void* user, const char* archive_path);
int provider_remove(void* user, const char* package_id, const char* version);
