/*
 * Moves replay output off the recording thread: records are copied into a byte ring of fixed size,
 * and one disk thread takes them out in order and writes a text file plus a binary sidecar. The
 * push methods build a Header and hand it to accept(), which publishes the record by advancing
 * write_; run() carries it out and then advances read_. The ring has room for one producer, so the
 * pushing calls and status() belong on a single thread. The first error code stays in error_ and
 * ends the writing. The plain functions at the end wrap a writer in a handle that also keeps its
 * first error text.
 */
#include "lumenforge/saves/replay_writer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/hashes.h"

// ---- replay_hash64 ----
namespace {
// All three are odd, so multiplying by them modulo 2^64 is reversible and loses no state. Changing
// one changes the hashes written to replays.
constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;
// r must be 1 to 63: a count of 0 would shift right by 64, which is undefined.
uint64_t rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
// Reads eight bytes with p[0] lowest, so the value is the same on each byte order and p needs no
// alignment: 01 00 00 00 00 00 00 00 gives 1.
uint64_t lane(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
}  // namespace

// The result does not depend on how the input is split, which run() needs because a payload may
// wrap around the ring's end. Five bytes followed by six: the five wait in tail, three more fill
// it to a word that is mixed in, and the last three wait in turn.
void ReplayHash64::update(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  total += length;
  while (length && tail_len < 8 && tail_len > 0) {
    tail[tail_len++] = *p++;
    --length;
  }
  if (tail_len == 8) {
    acc = rotl(acc + lane(tail) * P2, 31) * P1;
    tail_len = 0;
  }
  // If tail is still partly filled here, length is already 0, as the first loop stops only on a
  // full tail or at the end of the input. So the last loop, with at most seven bytes, starts on an
  // empty tail and cannot overrun it.
  while (length >= 8) {
    acc = rotl(acc + lane(p) * P2, 31) * P1;
    p += 8;
    length -= 8;
  }
  while (length--) tail[tail_len++] = *p++;
}

// Mixes in the total length and the up to seven waiting bytes without changing the state, so more
// data may follow a call.
uint64_t ReplayHash64::final() const {
  uint64_t h = (total * P1) ^ acc;
  for (unsigned i = 0; i < tail_len; ++i) h = rotl(h ^ (uint64_t(tail[i]) * P3), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

uint64_t replay_hash64(const void* data, size_t length) {
  ReplayHash64 h;
  h.update(data, length);
  return h.final();
}

namespace {
// Atomic because disk threads read it while another thread may set it. Only the pointer is kept,
// so the table must outlive its use.
std::atomic<const ReplayWriterHooks*> s_hooks{nullptr};
}  // namespace

void replay_writer_set_hooks(const ReplayWriterHooks* hooks) { s_hooks.store(hooks); }

namespace recomp::diagnostics {

namespace {
// Loads the table once, so the null checks and the call see the same one even if it is replaced
// meanwhile.
void call_hook(void (*ReplayWriterHooks::*slot)(void*)) {
  const ReplayWriterHooks* hooks = s_hooks.load();
  if (hooks && hooks->*slot) (hooks->*slot)(hooks->user);
}

// run() accepts the range Begin to Callable, so a new kind has to lie inside it or move the upper
// bound.
enum RecordKind : uint32_t { Begin = 1, Checkpoint = 2, Line = 3, Hashes = 4, Remove = 5, End = 6, Raw = 7, Callable = 8 };
constexpr uint64_t kHeader = 136;
constexpr uint64_t kMaxCapacity = 33554432;

// Lowest byte first, as the u32 reader in run() expects: 258 becomes 02 01 00 00.
void put_u32(std::string& s, uint32_t v) {
  char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  s.append(b, 4);
}
// The length in front lets a text hold any byte, newlines included; "ab" takes six bytes.
void put_text(std::string& s, const std::string& t) {
  put_u32(s, (uint32_t)t.size());
  s += t;
}

// nanosleep leaves the remaining time in ts, so a signal neither shortens the wait nor starts it
// over.
void sleep_us(uint64_t us) {
  struct timespec ts = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Reads leading digits only: "250x" gives 250, and an unset or non-numeric variable gives 0, which
// means no delay.
uint64_t env_us(const char* name) {
  const char* v = getenv(name);
  uint64_t n = 0;
  for (; v && *v >= '0' && *v <= '9'; ++v) n = n * 10 + uint64_t(*v - '0');
  return n;
}

// No file counts as success, so closing twice does no harm. The result matters because fclose
// writes out the buffer and may be the first call to meet a full disk.
bool close_file(FILE*& f) {
  if (!f) return true;
  bool ok = fclose(f) == 0;
  f = nullptr;
  return ok;
}

// A copied sidecar: an empty or missing source is skipped; the destination is
// opened for writing like every other file of the replay and the bytes copied
// in 8 KiB chunks.
bool copy_sidecar(const std::string& from, const std::string& to) {
  if (from.empty()) return true;
  // A source that is no regular file (a FIFO nobody writes to, a device)
  // fails the begin instead of holding the disk thread or filling the disk.
  FileReadCheck check;
  FILE* in = file_open_checked_stream(from.c_str(), UINT64_MAX, &check);
  // Only a source that does not exist is skipped, and then the destination is left untouched. Any
  // other refusal fails the begin.
  if (!in) return check.status == FILE_READ_MISSING && check.err == ENOENT;
  FILE* out = fopen(to.c_str(), "wb");
  bool ok = out != nullptr;
  char chunk[8192];
  while (ok) {
    const size_t n = fread(chunk, 1, sizeof chunk, in);
    if (n && fwrite(chunk, 1, n, out) != n) ok = false;
    // A short read means either the end or an error, and only ferror tells them apart.
    if (n < sizeof chunk) {
      if (ferror(in)) ok = false;
      break;
    }
  }
  fclose(in);
  if (out && fclose(out) != 0) ok = false;
  return ok;
}
}  // namespace

// Copied into the ring as raw bytes, so the padding is spelled out to keep the size at kHeader:
// 4+4+8+8+1+7+96+4+4 = 136.
struct ReplayWriter::Header {
  uint32_t kind;
  uint32_t part_count;
  uint64_t payload;
  uint64_t number;
  uint8_t tag;
  uint8_t pad[7];
  // Indexed by part, with 0 for a reused one; run() walks these lengths to find where each part
  // starts in the payload.
  uint64_t part_lengths[12];
  // Bit i set means part i brings no bytes and its last hash is written again.
  uint32_t reuse_mask;
  uint32_t pad2;
};

ReplayWriter::ReplayWriter(Format format, uint64_t capacity) : format_(format), capacity_(capacity), ring_(capacity) {
  static_assert(sizeof(Header) == 136, "a record header takes 136 bytes of the queue");
}

// Capacity 0 picks a default. The smallest ring is 137 bytes: one header, no payload, and the byte
// that free_space() keeps unused.
ReplayWriter* ReplayWriter::create_with_capacity(Format format, uint64_t capacity) {
  if (format > Format2) return nullptr;
  if (capacity == 0) capacity = format == Format0 ? 33554432 : 16777216;
  if (capacity < kHeader + 1 || capacity > kMaxCapacity) return nullptr;
  // The queue's ring is the large allocation: a failure gives none.
  ReplayWriter* w = nullptr;
  try {
    w = new ReplayWriter(format, capacity);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The thread starts only once the object is complete. If it cannot start, the delete is still
  // fine: close() finds nothing to join.
  try {
    w->thread_ = std::thread([w] { w->run(); });
  } catch (...) {
    delete w;
    return nullptr;
  }
  return w;
}

// May block until the disk thread has written what is queued.
ReplayWriter::~ReplayWriter() { close(); }

// One byte stays unused, so equal positions can only mean an empty queue. With capacity 1000,
// read_ 200 and producer_ 900, 700 bytes are taken and 299 are free. The acquire pairs with
// run()'s release, so bytes are overwritten only after the disk thread is done with them.
uint64_t ReplayWriter::free_space() const {
  return (capacity_ + read_.load(std::memory_order_acquire) - producer_ - 1) % capacity_;
}

// Makes all its checks before copying, so a refused record leaves no trace in the ring. Bad input
// sets error 2 for good, while a full queue only sets needed_ and the same record may be offered
// again later.
bool ReplayWriter::accept(const Header& h, const void* const* pieces, const uint64_t* lengths, uint32_t count,
                          bool malformed) {
  // file_open_ is the producer's view: it changes when a begin or end is queued, not when the disk
  // thread acts on it.
  const bool needs_file = h.kind == Checkpoint || h.kind == Line || h.kind == Hashes || h.kind == End || h.kind == Raw;
  if (needs_file && !file_open_) {
    set_error(2);
    return false;
  }
  if (stop_.load() || error_.load()) return false;
  if (malformed) {
    set_error(2);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (lengths[i] && !pieces[i]) {
      set_error(2);
      return false;
    }
  // Such a record would not fit even an empty queue, so waiting cannot help. A ring of 16777216
  // bytes takes payloads up to 16777079.
  if (h.payload > capacity_ - kHeader - 1) {
    set_error(2);
    return false;
  }
  if (free_space() < kHeader + h.payload) {
    needed_ = kHeader + h.payload;
    return false;
  }
  uint64_t at = producer_;
  // Splits a copy at the ring's end: with capacity 1000 and at 950, a header puts 50 bytes at the
  // end and 86 at the start.
  auto put = [&](const void* src, uint64_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(src);
    while (n) {
      uint64_t run = capacity_ - at < n ? capacity_ - at : n;
      memcpy(&ring_[at], p, run);
      p += run;
      n -= run;
      at = (at + run) % capacity_;
    }
  };
  put(&h, kHeader);
  uint64_t copied = 0;
  for (uint32_t i = 0; i < count; ++i) {
    put(pieces[i], lengths[i]);
    copied += lengths[i];
  }
  at = (producer_ + kHeader + h.payload) % capacity_;  // payload room not filled (a callable's weight)
  (void)copied;
  producer_ = at;
  // Published last and with release, so the disk thread never sees a position whose bytes are not
  // yet in place.
  write_.store(at, std::memory_order_release);
  needed_ = 0;
  return true;
}

// Packs everything into one record, so the caller's strings may go at once. True means queued: a
// file that cannot be opened shows up later as error 3. The order of the fields must match the
// parsing in run().
bool ReplayWriter::begin(const std::string& path, const std::string& header, const Pairs& copied,
                         const Pairs& written) {
  std::string payload;
  put_text(payload, path);
  put_text(payload, header);
  put_u32(payload, (uint32_t)copied.size());
  put_u32(payload, (uint32_t)written.size());
  for (const auto& p : copied) put_text(payload, p.first), put_text(payload, p.second);
  for (const auto& p : written) put_text(payload, p.first), put_text(payload, p.second);
  Header h{};
  h.kind = Begin;
  h.payload = payload.size();
  const void* piece = payload.data();
  uint64_t len = payload.size();
  if (!accept(h, &piece, &len, 1)) return false;
  file_open_ = true;
  return true;
}

// The bytes go to the sidecar and an "S" line with offset, length and hash to the replay. The tag
// is written in Format0 only.
bool ReplayWriter::push_checkpoint(const void* bytes, uint64_t length, char tag) {
  Header h{};
  h.kind = Checkpoint;
  h.payload = length;
  h.tag = (uint8_t)tag;
  return accept(h, &bytes, &length, 1);
}

// Adds sidecar bytes without an "S" line; they still move the offsets of later checkpoints.
bool ReplayWriter::push_raw(const void* bytes, uint64_t length) {
  Header h{};
  h.kind = Raw;
  h.payload = length;
  return accept(h, &bytes, &length, 1);
}

// Written as it stands, so the caller supplies the newline.
bool ReplayWriter::push_line(const std::string& text) {
  Header h{};
  h.kind = Line;
  h.payload = text.size();
  const void* piece = text.data();
  uint64_t len = text.size();
  return accept(h, &piece, &len, 1);
}

// Copies the parts' bytes and leaves the hashing to the disk thread. A part marked reuse costs no
// queue space. A begin clears the kept hashes, so reusing a part before it was sent in that file
// writes zeros.
bool ReplayWriter::push_hashes(uint64_t number, const ReplayFramePart* parts, uint32_t count) {
  Header h{};
  h.kind = Hashes;
  // More parts than a record holds, or parts without their array: refused
  // with the record's own checks first (a stopped or failed writer changes
  // nothing).
  if (count > 12 || (count && !parts)) return accept(h, nullptr, nullptr, 0, true);
  h.part_count = count;
  h.number = number;
  const void* pieces[12];
  uint64_t lengths[12];
  uint32_t n = 0;
  bool too_long = false;  // lengths whose sum passes 64 bits: too long for any queue
  for (uint32_t i = 0; i < count; ++i) {
    if (parts[i].reuse) {
      h.reuse_mask |= 1u << i;
      continue;
    }
    h.part_lengths[i] = parts[i].length;
    too_long |= __builtin_add_overflow(h.payload, parts[i].length, &h.payload);
    // Pieces are packed while part_lengths keeps the part's index: with part 1 of three reused,
    // part 2 becomes pieces[1].
    pieces[n] = parts[i].data;
    lengths[n++] = parts[i].length;
  }
  return accept(h, pieces, lengths, n, too_long);
}

// Queued like the rest, so the file goes only after earlier records are written. A file that is
// already missing is no error.
bool ReplayWriter::remove_file(const std::string& path) {
  Header h{};
  h.kind = Remove;
  h.payload = path.size();
  const void* piece = path.data();
  uint64_t len = path.size();
  return accept(h, &piece, &len, 1);
}

bool ReplayWriter::end_file() {
  Header h{};
  h.kind = End;
  if (!accept(h, nullptr, nullptr, 0)) return false;
  file_open_ = false;
  return true;
}

// Runs fn on the disk thread after earlier records have been written and flushed. The ring carries
// only a pointer; once accepted, run() or discard_queued() deletes the function. The weight
// reserves queue space until fn has run: weight 1000 takes 136 + 1008 = 1144 bytes. fn must not
// throw, as run() catches nothing.
bool ReplayWriter::push_callable(std::function<void()> fn, uint64_t weight) {
  if (!fn || capacity_ < 145 || capacity_ - 145 < weight) return false;  // weight + 8 past the queue
  auto* heap = new (std::nothrow) std::function<void()>(std::move(fn));
  if (!heap) return false;
  Header h{};
  h.kind = Callable;
  h.payload = weight + 8;
  const void* piece = &heap;
  uint64_t len = 8;
  if (accept(h, &piece, &len, 1)) return true;
  delete heap;
  return false;
}

// Errors 2 and 3 are permanent. 1 lasts only while the record last refused for space still would
// not fit, so it clears itself as the disk thread catches up.
int ReplayWriter::status() const {
  int e = error_.load();
  if (e == 2 || e == 3) return e;
  return needed_ && free_space() < needed_ ? 1 : 0;
}

const char* ReplayWriter::status_text() const {
  switch (status()) {
    case 2: return "invalid or oversized replay write";
    case 3: return "replay file write failed";
    case 1: return "replay disk writer fell behind; bounded queue full";
    default: return nullptr;
  }
}

// read_ moves only after a record is carried out, so an equal position means the work is done,
// though text may still sit in the file buffers. An error also ends the wait.
void ReplayWriter::wait_drained() const {
  while (read_.load() != write_.load() && !error_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Keeps the first code, whichever thread reports it.
void ReplayWriter::set_error(int32_t code) {
  int32_t none = 0;
  error_.compare_exchange_strong(none, code);
}

// Stops, waits for the disk thread and gives the error text, or null. Later calls skip the
// stopping and return the same result. A queue that was merely full is not reported here.
const char* ReplayWriter::close() {
  if (!closed_) {
    stop_.store(true);
    call_hook(&ReplayWriterHooks::stop_requested);
    if (thread_.joinable()) thread_.join();
    // The thread writes every record accepted before the stop; what is left
    // was accepted after a failure had ended it, and is discarded.
    discard_queued();
    closed_ = true;
  }
  int e = error_.load();
  return e == 2 ? "invalid or oversized replay write" : e == 3 ? "replay file write failed" : nullptr;
}

// Body of the disk thread, the only one that touches the replay and sidecar files. It ends on a
// stop with an empty queue or on the first failure. The two buffers are lent to the open files and
// must outlive them, hence the close before returning.
void ReplayWriter::run() {
  std::vector<char> buf_replay(65536), buf_sidecar(65536);
  FILE* replay = nullptr;
  FILE* sidecar = nullptr;
  uint64_t sidecar_offset = 0;
  // Last hash of each part, for records that reuse it.
  uint64_t stored[12] = {};
  bool dirty = false;
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto last_flush = now();
  const uint64_t delay_us = env_us("RECOMP_DIAGNOSTICS_TEST_WRITER_DELAY_US");
  const uint64_t start_us = env_us("RECOMP_DIAGNOSTICS_TEST_WRITER_START_DELAY_US");
  if (start_us) sleep_us(start_us);
  // The payload range [off, off + n) in at most two pieces.
  auto for_pieces = [&](uint64_t off, uint64_t n, const std::function<bool(const uint8_t*, uint64_t)>& fn) {
    off %= capacity_;
    // With capacity 1000, off 990 and n 30, fn gets 10 bytes from the end and then 20 from the
    // start. It can stop early by returning false.
    uint64_t first = capacity_ - off < n ? capacity_ - off : n;
    if (first && !fn(&ring_[off], first)) return false;
    if (n > first && !fn(&ring_[0], n - first)) return false;
    return true;
  };
  auto copy_out = [&](uint64_t off, uint64_t n) {
    std::string s;
    s.reserve(n);
    for_pieces(off, n, [&](const uint8_t* p, uint64_t k) {
      s.append(reinterpret_cast<const char*>(p), k);
      return true;
    });
    return s;
  };
  // A header may straddle the ring's end, so it is copied out rather than read in place.
  auto take_header = [&](uint64_t pos, Header* h) {
    std::string s = copy_out(pos, kHeader);
    memcpy(h, s.data(), kHeader);
  };
  bool failed = false;
  for (;;) {
    const uint64_t pos = read_.load(std::memory_order_relaxed);
    if (pos == write_.load(std::memory_order_acquire)) {
      call_hook(&ReplayWriterHooks::queue_seen_empty);
      if (stop_.load()) {
        // A record accepted between the look at the queue and the stop is
        // still written: the thread ends only on a queue that stayed empty.
        if (pos == write_.load(std::memory_order_acquire)) break;
        continue;
      }
      // The producer sends no wake-up; an empty queue is looked at again every 2 ms.
      sleep_us(2000);
    } else {
      Header h;
      take_header(pos, &h);
      const uint64_t body = (pos + kHeader) % capacity_;
      bool ok = h.kind >= Begin && h.kind <= Callable;
      if (ok && h.kind == Begin) {
        std::string p = copy_out(body, h.payload);
        size_t at = 0;
        auto u32 = [&](uint32_t* v) {
          if (at + 4 > p.size()) return false;
          const uint8_t* b = reinterpret_cast<const uint8_t*>(p.data() + at);
          *v = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
          at += 4;
          return true;
        };
        auto text = [&](std::string* t) {
          uint32_t n;
          if (!u32(&n) || at + n > p.size()) return false;
          t->assign(p, at, n);
          at += n;
          return true;
        };
        std::string path, header;
        uint32_t nc = 0, nw = 0;
        bool parsed = text(&path) && text(&header) && u32(&nc) && u32(&nw);
        Pairs copied, written;
        for (uint32_t i = 0; parsed && i < nc; ++i) {
          std::pair<std::string, std::string> e;
          parsed = text(&e.first) && text(&e.second);
          copied.push_back(e);
        }
        for (uint32_t i = 0; parsed && i < nw; ++i) {
          std::pair<std::string, std::string> e;
          parsed = text(&e.first) && text(&e.second);
          written.push_back(e);
        }
        // A begin also closes a file that was never ended. The single & makes both closes run even
        // when the first fails.
        ok = close_file(sidecar) & close_file(replay) & parsed;
        memset(stored, 0, sizeof stored);
        if (ok && format_ == Format1) {
          char a[1500], b[1500];
          static const char* const kSuffixes[] = {"", ".sav", ".config.ini", ".mods.toml", ".mods.txt"};
          // Keeps two older generations and works from the oldest: previous-2 is removed,
          // previous-1 becomes previous-2, and the current set becomes previous-1. The other
          // direction would move files onto names still in use.
          for (int g = 2; ok && g >= 0; --g) {
            if (g == 0) snprintf(a, sizeof a, "%s", path.c_str());
            else snprintf(a, sizeof a, "%s.previous-%d", path.c_str(), g);
            FILE* f = fopen(a, "rb");
            if (!f) {
              ok = errno == ENOENT;
              continue;
            }
            char line[64] = "";
            // A generation is moved or removed only if its main file starts with this line;
            // anything else under that name fails the begin and stays where it is.
            bool good = fgets(line, sizeof line, f) && strcmp(line, "GENESISREPLAY 1\n") == 0;
            fclose(f);
            if (!good) {
              ok = false;
              break;
            }
            for (const char* sfx : kSuffixes) {
              int r;
              if (g == 2) {
                snprintf(a, sizeof a, "%s.previous-2%s", path.c_str(), sfx);
                r = remove(a);
              } else if (g == 1) {
                snprintf(a, sizeof a, "%s.previous-1%s", path.c_str(), sfx);
                snprintf(b, sizeof b, "%s.previous-2%s", path.c_str(), sfx);
                r = rename(a, b);
              } else {
                snprintf(a, sizeof a, "%s%s", path.c_str(), sfx);
                snprintf(b, sizeof b, "%s.previous-1%s", path.c_str(), sfx);
                r = rename(a, b);
              }
              // A generation need not have all its side files.
              if (r != 0 && errno != ENOENT) {
                ok = false;  // the begin fails here: nothing further is moved
                break;
              }
            }
          }
        }
        if (ok) {
          // Only Format1 has moved an older replay away by now; in the other formats one at this
          // path is overwritten.
          replay = fopen(path.c_str(), "wb");
          std::string side = path + (format_ == Format0 ? ".state" : ".sav");
          sidecar = replay ? fopen(side.c_str(), "wb") : nullptr;
          ok = replay && sidecar;
          if (ok) {
            // A buffer has to be set before the first write to the file.
            setvbuf(replay, buf_replay.data(), _IOFBF, buf_replay.size());
            setvbuf(sidecar, buf_sidecar.data(), _IOFBF, buf_sidecar.size());
            ok = fwrite(header.data(), 1, header.size(), replay) == header.size();
          }
        }
        for (size_t i = 0; ok && i < copied.size(); ++i) ok = copy_sidecar(copied[i].first, copied[i].second);
        for (size_t i = 0; ok && i < written.size(); ++i) {
          FILE* f = fopen(written[i].second.c_str(), "wb");
          ok = f && fwrite(written[i].first.data(), 1, written[i].first.size(), f) == written[i].first.size();
          if (f && fclose(f) != 0) ok = false;
        }
        sidecar_offset = 0;
      } else if (ok && (h.kind == Checkpoint || h.kind == Raw)) {
        ok = sidecar != nullptr;
        // Both hashes are taken in the one pass that writes the bytes; the format decides which is
        // printed.
        uint32_t f32 = FNV1A32_BASIS;
        ReplayHash64 h64;
        if (ok)
          ok = for_pieces(body, h.payload, [&](const uint8_t* p, uint64_t k) {
            f32 = fnv1a32_update(f32, p, k);
            h64.update(p, k);
            return fwrite(p, 1, k, sidecar) == k;
          });
        // Checkpoints of 4096 and then 100 bytes give lines starting "S 0 4096" and "S 4096 100".
        if (ok && h.kind == Checkpoint && replay) {
          int r = format_ == Format0
                      ? fprintf(replay, "S %llu %llu %016llx %c\n", (unsigned long long)sidecar_offset,
                                (unsigned long long)h.payload, (unsigned long long)h64.final(), h.tag)
                      : fprintf(replay, "S %llu %llu %08x\n", (unsigned long long)sidecar_offset,
                                (unsigned long long)h.payload, f32);
          ok = r >= 0;
        }
        sidecar_offset += h.payload;
      } else if (ok && h.kind == Line) {
        ok = replay && for_pieces(body, h.payload, [&](const uint8_t* p, uint64_t k) {
               return fwrite(p, 1, k, replay) == k;
             });
      } else if (ok && h.kind == Hashes) {
        if (delay_us) sleep_us(delay_us);
        ok = replay != nullptr && fprintf(replay, "H %llu", (unsigned long long)h.number) >= 0;
        // Moves past sent parts only: with lengths 100, reused, 50, part 2 starts 100 bytes into
        // the payload.
        uint64_t off = body;
        for (uint32_t i = 0; ok && i < h.part_count && i < 12; ++i) {
          if (!(h.reuse_mask & (1u << i))) {
            uint32_t f32 = FNV1A32_BASIS;
            ReplayHash64 h64;
            for_pieces(off, h.part_lengths[i], [&](const uint8_t* p, uint64_t k) {
              if (format_ == Format2) f32 = fnv1a32_update(f32, p, k);
              else h64.update(p, k);
              return true;
            });
            off = (off + h.part_lengths[i]) % capacity_;
            stored[i] = format_ == Format2 ? f32 : h64.final();
          }
          ok = (format_ == Format2 ? fprintf(replay, " %08x", (uint32_t)stored[i])
                                   : fprintf(replay, " %016llx", (unsigned long long)stored[i])) >= 0;
        }
        if (ok) ok = fputc('\n', replay) != EOF;
      } else if (ok && h.kind == Remove) {
        std::string p = copy_out(body, h.payload);
        ok = remove(p.c_str()) == 0 || errno == ENOENT;
      } else if (ok && h.kind == End) {
        ok = close_file(sidecar) & close_file(replay);
      } else if (ok && h.kind == Callable) {
        std::string p = copy_out(body, 8);
        std::function<void()>* fn;
        memcpy(&fn, p.data(), sizeof fn);
        // Flushed first, so the function finds the earlier output in the files. If a flush fails
        // it is deleted without being run.
        ok = (!sidecar || fflush(sidecar) == 0) && (!replay || fflush(replay) == 0) && fn && *fn;
        if (ok) (*fn)();
        delete fn;
      }
      // Advanced before the failure check, so that discard_queued() does not meet this record
      // again and delete its function a second time.
      read_.store((pos + kHeader + h.payload) % capacity_, std::memory_order_release);
      if (!ok) {
        set_error(3);
        failed = true;
        break;
      }
      if (replay) dirty = true;
    }
    // Flushes about every tenth of a second. Empty looks at the queue get here too, so the last
    // lines before a quiet spell do not stay in the buffer.
    if (dirty && now() - last_flush > std::chrono::nanoseconds(99999999)) {
      if ((sidecar && fflush(sidecar) != 0) || (replay && fflush(replay) != 0)) {
        set_error(3);
        failed = true;
        break;
      }
      last_flush = now();
      dirty = false;
    }
  }
  (void)failed;
  discard_queued();
  if (!(close_file(sidecar) & close_file(replay))) set_error(3);
}

// Frees queued functions without running them; other records own nothing outside the ring. It
// moves read_, so it may run only on the disk thread or after that thread was joined, as in
// close().
void ReplayWriter::discard_queued() {
  for (uint64_t pos = read_.load(); pos != write_.load(std::memory_order_acquire);) {
    Header h;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&h);
    for (uint64_t i = 0; i < kHeader; ++i) bytes[i] = ring_[(pos + i) % capacity_];
    if (h.kind == Callable) {
      std::function<void()>* fn;
      uint8_t* p = reinterpret_cast<uint8_t*>(&fn);
      for (uint64_t i = 0; i < sizeof fn; ++i) p[i] = ring_[(pos + kHeader + i) % capacity_];
      delete fn;
    }
    pos = (pos + kHeader + h.payload) % capacity_;
    read_.store(pos, std::memory_order_release);
  }
}

}  // namespace recomp::diagnostics

// ---- The plain interface ----
using recomp::diagnostics::ReplayWriter;

// Owns the writer. sticky points to string literals, so the text stays valid after the handle is
// gone.
struct ReplayWriterHandle {
  ReplayWriter* writer;
  const char* sticky;
};

namespace {
// After the first error, calls return 0 without reaching the writer.
bool usable(ReplayWriterHandle* h) { return h && !h->sticky; }
// Makes a refusal permanent, even for a full queue, so a recording never goes on with a record
// missing. The disk thread may free space before status_text() is asked, which then gives null;
// the full-queue text stands in for it.
int refused(ReplayWriterHandle* h, bool ok) {
  if (ok) return 1;
  if (!h->sticky) {
    const char* t = h->writer->status_text();
    h->sticky = t ? t : "replay disk writer fell behind; bounded queue full";
  }
  return 0;
}
// For errors found before the writer is called. Returns 0 so that callers can return it directly.
int sticky(ReplayWriterHandle* h, const char* text) {
  if (!h->sticky) h->sticky = text;
  return 0;
}
}  // namespace

ReplayWriterHandle* replay_writer_create(uint32_t format, uint64_t capacity) {
  if (format > 2) return nullptr;
  ReplayWriter* w = ReplayWriter::create_with_capacity((ReplayWriter::Format)format, capacity);
  if (!w) return nullptr;
  ReplayWriterHandle* h = new (std::nothrow) ReplayWriterHandle{w, nullptr};
  if (!h) delete w;
  return h;
}

ReplayWriterHandle* replay_writer_create_default() { return replay_writer_create(1, 0); }

// For path "a" the side files are "a.config.ini", "a.mods.toml" and "a.mods.txt". The first two
// are copied from disk when the record is carried out, the last is written from the text given
// now. An empty source path skips its copy.
int replay_writer_begin(ReplayWriterHandle* h, const char* path, const char* header, const char* config_path,
                        const char* mods_path, const char* mods_text) {
  if (!usable(h)) return 0;
  if (!path || !header || !config_path || !mods_path || !mods_text) return sticky(h, "invalid replay begin");
  // Building the strings can throw, and no exception should leave the plain interface.
  try {
    std::string p = path;
    ReplayWriter::Pairs copied = {{config_path, p + ".config.ini"}, {mods_path, p + ".mods.toml"}};
    ReplayWriter::Pairs written = {{mods_text, p + ".mods.txt"}};
    return refused(h, h->writer->begin(p, header, copied, written));
  } catch (...) {
    return sticky(h, "replay writer allocation failed");
  }
}

// Takes the config as text, fixed at the time of the call. Here mods_text comes before mods_path,
// the reverse of replay_writer_begin, and the compiler will not notice a swap.
int replay_writer_begin_texts(ReplayWriterHandle* h, const char* path, const char* header, const char* config_text,
                              const char* mods_text, const char* mods_path) {
  if (!usable(h)) return 0;
  if (!path || !header || !config_text || !mods_text || !mods_path) return sticky(h, "invalid replay begin");
  try {
    std::string p = path;
    ReplayWriter::Pairs copied = {{mods_path, p + ".mods.toml"}};
    ReplayWriter::Pairs written = {{config_text, p + ".config.ini"}, {mods_text, p + ".mods.txt"}};
    return refused(h, h->writer->begin(p, header, copied, written));
  } catch (...) {
    return sticky(h, "replay writer allocation failed");
  }
}

// The caller names each destination in full. A copied pair is source path and destination, a
// written pair is text and destination. A null list is fine when its count is 0.
int replay_writer_begin_lists(ReplayWriterHandle* h, const char* path, const char* header,
                              const ReplayWriterPair* copied, uint32_t copied_count, const ReplayWriterPair* written,
                              uint32_t written_count) {
  if (!usable(h)) return 0;
  if (!path || !header || copied_count > 64 || written_count > 64 || (copied_count && !copied) ||
      (written_count && !written))
    return sticky(h, "invalid replay begin");
  try {
    ReplayWriter::Pairs c, w;
    for (uint32_t i = 0; i < copied_count; ++i) {
      if (!copied[i].first || !copied[i].second) return sticky(h, "invalid replay sidecar");
      c.emplace_back(copied[i].first, copied[i].second);
    }
    for (uint32_t i = 0; i < written_count; ++i) {
      if (!written[i].first || !written[i].second) return sticky(h, "invalid replay inline text");
      w.emplace_back(written[i].first, written[i].second);
    }
    return refused(h, h->writer->begin(path, header, c, w));
  } catch (...) {
    return sticky(h, "replay writer allocation failed");
  }
}

int replay_writer_blob(ReplayWriterHandle* h, const void* bytes, uint64_t size) {
  return usable(h) ? refused(h, h->writer->push_checkpoint(bytes, size, 'K')) : 0;
}
int replay_writer_raw(ReplayWriterHandle* h, const void* bytes, uint64_t size) {
  return usable(h) ? refused(h, h->writer->push_raw(bytes, size)) : 0;
}
// Checked here as well, to give a text of its own instead of the writer's general one.
int replay_writer_frame_parts(ReplayWriterHandle* h, uint64_t number, const ReplayFramePart* parts, uint32_t count) {
  if (!usable(h)) return 0;
  if (count > 12 || (count && !parts)) return sticky(h, "invalid replay frame parts");
  return refused(h, h->writer->push_hashes(number, parts, count));
}
int replay_writer_line(ReplayWriterHandle* h, const char* text) {
  if (!usable(h)) return 0;
  if (!text) return sticky(h, "invalid replay line");
  try {
    return refused(h, h->writer->push_line(text));
  } catch (...) {
    return sticky(h, "replay writer allocation failed");
  }
}
// Takes finished hashes and queues them as a plain line. The longest one needs 50 bytes with its
// terminator, so 64 is enough.
int replay_writer_hashes(ReplayWriterHandle* h, uint32_t number, const uint32_t* hashes) {
  if (!usable(h)) return 0;
  if (!hashes) return sticky(h, "invalid replay hashes");
  char line[64];
  snprintf(line, sizeof line, "H %u %08x %08x %08x %08x\n", number, hashes[0], hashes[1], hashes[2], hashes[3]);
  try {
    return refused(h, h->writer->push_line(line));
  } catch (...) {
    return sticky(h, "replay writer allocation failed");
  }
}
int replay_writer_remove_file(ReplayWriterHandle* h, const char* path) {
  if (!usable(h)) return 0;
  if (!path) return sticky(h, "invalid replay path");
  try {
    return refused(h, h->writer->remove_file(path));
  } catch (...) {
    return sticky(h, "replay writer allocation failed");
  }
}
int replay_writer_end_file(ReplayWriterHandle* h) { return usable(h) ? refused(h, h->writer->end_file()) : 0; }
// Also reports a disk failure that no call has run into yet; null means no error.
const char* replay_writer_error(ReplayWriterHandle* h) {
  if (!h) return nullptr;
  return h->sticky ? h->sticky : h->writer->status_text();
}
// Writes out what is queued, then frees the writer and the handle, which must not be used again.
// An error the handle already holds wins over one found while closing.
const char* replay_writer_close(ReplayWriterHandle* h) {
  if (!h) return nullptr;
  const char* closed = h->writer->close();
  const char* text = h->sticky ? h->sticky : closed;
  delete h->writer;
  delete h;
  return text;
}
