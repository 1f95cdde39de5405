// zip_inflate against zlib's raw inflate on a 64 MiB corpus (text, binaries and
// picture-like bytes, a third each) deflated once by zlib at level 6; the goal is at
// least a sixth of zlib's output rate. And the peak memory of extracting 200 MiB of
// members, against the budget archive size + largest member + 16 MiB.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kestrel-ui/modcore/zip_archive.h"
#include "kestrel-ui/modcore/zip_inflate.h"
#include "modcore/zip_writer.h"
#include "modcore/zlib_reference.h"

namespace {

constexpr size_t kCorpusBytes = size_t(64) << 20;
constexpr const char* kExtractEnv = "ZIP_BENCH_EXTRACT_ARCHIVE";

// Started again with the archive named in the environment, the program extracts it
// into the folder named by its first argument and exits before the benchmarks run.
const bool g_extract_child = [] {
  const char* archive = std::getenv(kExtractEnv);
  if (!archive) return false;
  // Read whole at its exact size, as the installs do.
  std::vector<uint8_t> bytes(std::filesystem::file_size(archive));
  std::ifstream(archive, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  std::ifstream cmd("/proc/self/cmdline", std::ios::binary);
  std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  std::string out = args.substr(args.find('\0') + 1);
  out = out.substr(0, out.find('\0'));
  std::vector<ZipEntry> entries;
  std::string error;
  bool ok = zip_read_entries(bytes, &entries, &error) && zip_extract_entries(bytes, entries, out, &error);
  if (!ok) std::fprintf(stderr, "extraction failed: %s\n", error.c_str());
  // The peak resident size of this program since it started (VmHWM), to the parent.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) std::ofstream(out + ".peak") << std::strtoull(line.c_str() + 6, nullptr, 10);
  std::_Exit(ok ? 0 : 1);
}();

struct Corpus {
  std::vector<uint8_t> data;
  std::vector<uint8_t> stream;
};

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus k;
    using zlibref::Content;
    for (Content kind : {Content::text, Content::binary, Content::picture}) {
      std::vector<uint8_t> part = zlibref::make_content(kind, kCorpusBytes / 3 + 1, 17);
      k.data.insert(k.data.end(), part.begin(), part.end());
    }
    k.data.resize(kCorpusBytes);
    k.stream = zlibref::raw_deflate(k.data, {});
    return k;
  }();
  return c;
}

void BM_ZipInflate64MiB(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bool ok = zip_inflate(c.stream.data(), c.stream.data() + c.stream.size(), c.data.size(), &out);
    if (!ok || out.size() != c.data.size()) state.SkipWithError("zip_inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.data.size()));
}
BENCHMARK(BM_ZipInflate64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ZlibInflate64MiB(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<uint8_t> out(c.data.size());
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(c.stream.data());
    z.avail_in = uInt(c.stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.data.size()));
}
BENCHMARK(BM_ZlibInflate64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// An archive of 50 deflated members of 4 MiB (200 MiB expanded), extracted in a
// child; reports the child's peak resident size and the budget.
void BM_ExtractPeakMemory200MiB(benchmark::State& state) {
  namespace fs = std::filesystem;
  const Corpus& c = corpus();
  const size_t member = size_t(4) << 20;
  const int members = 50;
  fs::path dir = fs::temp_directory_path() / ("zip-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path archive_path = dir / "members.zip";
  size_t archive_size = 0;
  {
    std::vector<zipwriter::Member> list;
    for (int i = 0; i < members; i++) {
      zipwriter::Member m;
      m.name = "m/" + std::to_string(i) + ".bin";
      m.data.assign(c.data.begin() + long(i % 16) * long(member), c.data.begin() + long(i % 16 + 1) * long(member));
      m.method = 8;
      list.push_back(std::move(m));
    }
    std::vector<uint8_t> a = zipwriter::build(list);
    std::ofstream(archive_path, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
    archive_size = a.size();
  }
  for (auto _ : state) {
    fs::remove_all(dir / "out");
    // A fresh process (this program started again), so its peak is the extraction's own.
    pid_t pid = fork();
    if (pid == 0) {
      setenv(kExtractEnv, archive_path.c_str(), 1);
      std::string out = (dir / "out").string();
      execl("/proc/self/exe", "starward_bench", out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("extraction failed");
  }
  double peak_kib = 0;
  std::ifstream((dir / "out").string() + ".peak") >> peak_kib;
  const double mib = 1024.0 * 1024.0;
  state.counters["peak_MiB"] = peak_kib / 1024.0;
  state.counters["budget_MiB"] = (double(archive_size) + double(member)) / mib + 16.0;
  state.counters["archive_MiB"] = double(archive_size) / mib;
  fs::remove_all(dir);
}
BENCHMARK(BM_ExtractPeakMemory200MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
