// ZIP archives held whole in memory: the central directory read into entries, and
// the entries extracted below a staging directory. Stored and deflated members only;
// no ZIP64, no encryption. Every refusal is one fixed message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
  std::string name;  // backslashes turned into slashes; a directory keeps its trailing slash
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool is_directory = false;
};

// Largest sum of uncompressed sizes an archive may announce (256 MiB).
constexpr uint64_t kZipExpandedLimit = 268435456;
// Most entries an archive may announce.
constexpr uint32_t kZipMaxEntries = 4096;

// The whole file at path, read as an archive is: its size taken by seeking to
// the end, refused with "archive is too large" above limit or when it cannot
// be told; "cannot open <path>" and "cannot read <path>" otherwise. An empty
// file gives no bytes.
bool zip_file_read_whole(const std::string& path, uint64_t limit, std::vector<uint8_t>* out, std::string* error);

// Appends one entry per central-directory record (pass an empty vector).
bool zip_read_entries(const std::vector<uint8_t>& archive, std::vector<ZipEntry>* entries, std::string* error);

// Writes the entries below the staging directory, which is created when missing and
// used as it is otherwise, but must not be a link. Every name is checked again with
// zip_path_is_safe, and folders and files are opened without following links, so
// nothing planted in the tree can redirect a write; a file already at a member's name
// is truncated and rewritten. A failed write, flush or close fails the entry.
bool zip_extract_entries(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                         const std::string& staging_dir, std::string* error);

// CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement); 0 for no bytes.
uint32_t zip_crc32(const void* data, size_t length);

// Whether a relative path may be written below a directory.
bool zip_path_is_safe(const std::string& path);
