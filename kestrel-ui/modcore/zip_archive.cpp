/*
 * Turns a ZIP archive held in memory into files below a staging folder in separate steps: load the
 * bytes, read the central directory into entries, then extract those entries from the same bytes.
 * Reading settles names, methods, duplicates and the announced total before extraction touches the
 * disk; extraction checks names once more, then the local header, payload range and checksum of a
 * file before opening it for writing. Entries hold offsets into the archive, so both steps must be
 * given the same buffer. A failure returns false with a message, and files written before it stay
 * in the staging folder.
 */
#include "kestrel-ui/modcore/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "kestrel-ui/modcore/zip_inflate.h"
#include "lumenforge/base/hashes.h"

namespace {

// Signatures as u32 reads them, low byte first: 0x06054b50 matches the bytes 50 4B 05 06.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts; names, extra fields and comments of variable length come after them.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kLongestComment = 65535;

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return get_u32_le(p); }

// Returns false so that a caller can refuse and report in one statement; a null error drops the
// text.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string system_text(int err) { return std::generic_category().message(err); }

// Windows reserves these names whatever the extension, so just the part before the first dot
// counts: "NUL.txt" gives "nul" and matches, while "com10" has five characters and does not.
bool is_device_stem(const std::string& component) {
  std::string stem = component.substr(0, component.find('.'));
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Splits at slashes; a run of slashes is one separator.
std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    // Empty pieces are skipped, so a component is never empty and zip_path_is_safe may call back()
    // on it: "a//b/" gives "a" and "b".
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// An open descriptor that closes itself.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // The source gives its descriptor up; otherwise both destructors would close the same number.
  Descriptor(Descriptor&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Descriptor& operator=(Descriptor&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) close(fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the staging directory, creating it with its parents; an existing one is
// used as it is, but it must be a real directory, not a link. Returns errno of the
// refusal, or 0.
int open_staging(const std::string& path, Descriptor* out) {
  struct stat st;
  // create_directories accepts a link to a directory, so a link is refused before it runs;
  // O_NOFOLLOW in the later open covers one put there in between.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return ec.value();
  Descriptor fd(open(path.c_str(), kDirectoryFlags));
  if (fd.fd < 0) return errno;
  *out = std::move(fd);
  return 0;
}

// Walks (and creates) the folders `parts[0, count)` below `root` without following
// links. Returns errno of the refusal, or 0 with the last folder open in *out.
int open_folders(int root, const std::vector<std::string>& parts, size_t count, Descriptor* out) {
  // Works on a duplicate, because current closes the folder it holds at each step and the caller
  // still needs root. With count 0 the duplicate itself is the result.
  Descriptor current(dup(root));
  if (current.fd < 0) return errno;
  for (size_t i = 0; i < count; i++) {
    int next = openat(current.fd, parts[i].c_str(), kDirectoryFlags);
    if (next < 0 && errno == ENOENT) {
      // EEXIST means something took the name since the failed open; the second open decides
      // whether it is a real directory.
      if (mkdirat(current.fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) return errno;
      next = openat(current.fd, parts[i].c_str(), kDirectoryFlags);
    }
    if (next < 0) return errno;
    current = Descriptor(next);
  }
  *out = std::move(current);
  return 0;
}

// Opens the file for writing, truncating one already there, and writes the data; a
// failed write, flush or close is a failure. A link at the name is refused rather
// than followed, and so is anything but a plain file: opening a FIFO left in the
// staging folder would otherwise wait for a reader forever.
bool write_file(int folder, const std::string& leaf, const uint8_t* data, size_t size) {
  int fd = openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  // Non-blocking mode serves the open alone and is cleared before stdio writes through the
  // descriptor.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return false;
  }
  // From a successful fdopen on, the stream owns the descriptor, and fclose is what closes it.
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    return false;
  }
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Flush and close stand to the left of "&& ok" so that both run even after a short write; the
  // other way round, a failure would skip fclose and leak the stream.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

uint32_t zip_crc32(const void* data, size_t length) { return length ? crc32_buffer(data, length) : 0; }

// Judges the name as text, without looking at the disk. Backslashes are refused here, so
// zip_read_entries turns them into slashes before it asks.
bool zip_path_is_safe(const std::string& path) {
  if (path.empty() || path.size() > 512) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return false;
  // Read as unsigned, bytes from 0x80 up pass the control-character test, so UTF-8 names are
  // accepted.
  for (unsigned char c : path)
    if (c < 0x20 || std::strchr("\"*:<>?\\|", c)) return false;
  std::string rest = path;
  // One trailing slash is allowed, as in a folder name, and a second is refused. Runs inside the
  // path pass, because path_components treats them as one separator.
  if (rest.back() == '/') rest.pop_back();
  if (!rest.empty() && rest.back() == '/') return false;
  for (const std::string& part : path_components(rest)) {
    if (part == "." || part == "..") return false;
    if (part.back() == '.' || part.back() == ' ') return false;
    if (is_device_stem(part)) return false;
  }
  return true;
}

bool zip_file_read_whole(const std::string& path, uint64_t limit, std::vector<uint8_t>* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(error, "cannot open " + path);
  struct Closer {
    FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  // A failed seek or tell gives -1, which must be tested before the cast to unsigned would make it
  // a huge size.
  const off_t size = fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
  if (size < 0 || uint64_t(size) > limit) return fail(error, "archive is too large");
  out->resize(size_t(size));
  if (fseeko(f, 0, SEEK_SET) != 0 || (size > 0 && std::fread(out->data(), 1, out->size(), f) != out->size()))
    return fail(error, "cannot read " + path);
  return true;
}

bool zip_read_entries(const std::vector<uint8_t>& archive, std::vector<ZipEntry>* entries, std::string* error) {
  const size_t size = archive.size();
  const uint8_t* data = archive.data();
  if (size < kEndRecordSize) return fail(error, "not a ZIP archive");
  // The end record may be followed by a comment, so it is searched backwards from the last place
  // it fits. For 100000 bytes the search runs from 99978 down to 34443; a file shorter than the
  // longest tail is searched to its start.
  const size_t lowest = size > kEndRecordSize + kLongestComment ? size - kEndRecordSize - kLongestComment : 0;
  size_t end_at = SIZE_MAX;
  for (size_t at = size - kEndRecordSize;; at--) {
    if (u32(data + at) == kEndSignature) {
      end_at = at;
      break;
    }
    if (at == lowest) break;
  }
  if (end_at == SIZE_MAX) return fail(error, "ZIP end record is missing");
  const uint8_t* end = data + end_at;
  const uint32_t count = u16(end + 10);
  const uint64_t dir_size = u32(end + 12);
  const uint64_t dir_offset = u32(end + 16);
  // Both values come from 32-bit fields and are added as 64-bit numbers, so the sum cannot wrap.
  if (count > kZipMaxEntries || dir_offset + dir_size > size) return fail(error, "ZIP central directory is invalid");
  std::set<std::string> seen;
  uint64_t expanded = 0;
  uint64_t at = dir_offset;
  for (uint32_t i = 0; i < count; i++) {
    if (at + kCentralRecordSize > size || u32(data + at) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    const uint8_t* rec = data + at;
    const uint16_t flags = u16(rec + 8);
    ZipEntry e;
    e.method = u16(rec + 10);
    e.crc32 = u32(rec + 16);
    e.compressed_size = u32(rec + 20);
    e.uncompressed_size = u32(rec + 24);
    const uint16_t name_len = u16(rec + 28), extra_len = u16(rec + 30), comment_len = u16(rec + 32);
    const uint32_t attributes = u32(rec + 38);
    e.local_header_offset = u32(rec + 42);
    if (flags & 1u) return fail(error, "encrypted ZIP entries are not supported");
    if (e.method != 0 && e.method != 8) return fail(error, "ZIP compression method is not supported");
    // Start of the following record: one at 1000 with an 8-byte name and nothing else ends at
    // 1054. Holding this against size first makes the name bytes readable.
    const uint64_t next = at + kCentralRecordSize + name_len + extra_len + comment_len;
    if (next > size) return fail(error, "ZIP entry name is truncated");
    e.name.assign(reinterpret_cast<const char*>(rec + kCentralRecordSize), name_len);
    for (char& c : e.name)
      if (c == '\\') c = '/';
    e.is_directory = !e.name.empty() && e.name.back() == '/';
    std::string path = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    // The top four bits are the file type of a Unix mode, where 0xA is a symbolic link; 0x400 is
    // the Windows attribute for a reparse point.
    const bool link = (attributes >> 28) == 0xA;
    const bool reparse_point = (attributes & 0x400u) != 0;
    if (!zip_path_is_safe(path) || link || reparse_point) return fail(error, "unsafe ZIP path: " + e.name);
    // A run of slashes is one separator, so "a//b" lands where "a/b" does.
    std::string folded;
    for (const std::string& part : path_components(path)) {
      if (!folded.empty()) folded += '/';
      folded += part;
    }
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The folded key makes "Mods/A.txt" and "mods//a.txt" the same path, since they would collide
    // where case is ignored. A folder "a/" and a file "a" collide too, as the trailing slash is
    // already gone.
    if (!seen.insert(folded).second) return fail(error, "duplicate ZIP path: " + path);
    expanded += e.uncompressed_size;
    if (expanded > kZipExpandedLimit) return fail(error, "expanded archive exceeds the size limit");
    entries->push_back(std::move(e));
    at = next;
  }
  return true;
}

bool zip_extract_entries(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                         const std::string& staging_dir, std::string* error) {
  Descriptor staging;
  if (int err = open_staging(staging_dir, &staging))
    return fail(error, "cannot create staging directory: " + system_text(err));
  const uint64_t size = archive.size();
  const uint8_t* data = archive.data();
  std::vector<uint8_t> inflated;
  for (const ZipEntry& e : entries) {
    // Entries are checked again here: the extractor joins nothing the reader would refuse.
    if (!zip_path_is_safe(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name))
      return fail(error, "unsafe ZIP path: " + e.name);
    const std::vector<std::string> parts = path_components(e.name);
    if (e.is_directory) {
      Descriptor folder;
      if (int err = open_folders(staging.fd, parts, parts.size(), &folder))
        return fail(error, "cannot create archive directory: " + system_text(err));
      continue;
    }
    const uint64_t local = e.local_header_offset;
    if (local + kLocalHeaderSize > size || u32(data + local) != kLocalSignature)
      return fail(error, "ZIP local entry is invalid");
    // The name and extra lengths come from the local header, not the central record, because the
    // two extra fields may differ in length.
    const uint64_t payload = local + kLocalHeaderSize + u16(data + local + 26) + u16(data + local + 28);
    if (payload + e.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
    const uint8_t* bytes;
    if (e.method == 0) {
      // A stored member is used in place, so the range check on compressed_size covers
      // uncompressed_size only if the two are equal.
      if (e.compressed_size != e.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
      bytes = data + payload;
    } else {
      if (!zip_inflate(data + payload, data + payload + e.compressed_size, e.uncompressed_size, &inflated))
        return fail(error, "cannot inflate ZIP entry: " + e.name);
      bytes = inflated.data();
    }
    // Checked before the file is opened, so a damaged member does not truncate a file already at
    // its name.
    if (zip_crc32(bytes, e.uncompressed_size) != e.crc32) return fail(error, "ZIP entry checksum failed: " + e.name);
    Descriptor parent;
    // An accepted name is not empty and does not start with a slash, so parts has at least one
    // element and the subtraction cannot wrap.
    if (int err = open_folders(staging.fd, parts, parts.size() - 1, &parent))
      return fail(error, "cannot create archive parent directory: " + system_text(err));
    if (!write_file(parent.fd, parts.back(), bytes, e.uncompressed_size))
      return fail(error, "cannot extract archive entry: " + e.name);
    // Swapping with an empty vector frees the memory, which clear() would keep until the next
    // member.
    std::vector<uint8_t>().swap(inflated);
  }
  return true;
}
