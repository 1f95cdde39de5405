// Ports and addresses, downloads through curl from a local HTTPS server that
// the test starts (trusted through CURL_CA_BUNDLE), the picture check and the
// cover fetch.
#include "kestrel-ui/model/network.h"
#include "mods/mods_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Filled by HttpsServer::start(). Tests that use the server put their output files here and leave
// them, since TearDown() deletes the whole directory.
std::string g_dir;
// Stays 0 until a child has created its ready file; NEED_SERVER and the start loop both read 0 as
// "no server".
pid_t g_server = 0;

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// The server starts with the first test that needs it and stops at the end.
struct HttpsServer : testing::Environment {
  // Set before any step that can fail, so after a failed start the later tests skip at once
  // instead of repeating the long retry loop.
  bool started = false;
  void SetUp() override {}
  void start() {
    if (started) return;
    started = true;
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/kui_https_XXXXXX";
    g_dir = mkdtemp(t);
    std::string cert = g_dir + "/cert.pem", key = g_dir + "/key.pem", ready = g_dir + "/ready";
    // The certificate is self-signed, so the same file serves as server certificate and as curl's
    // CA bundle. The subjectAltName entries are what a client matches the host name against, and
    // -nodes leaves the key without a passphrase that the server would have to ask for.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                      "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return;
    // Port 443 is the machine's: another test process of this suite may hold
    // it for a moment, so a server that cannot bind is started again.
    for (int attempt = 0; attempt < 240 && !g_server; ++attempt) {
      pid_t pid = fork();
      if (pid == 0) {
        execlp("python3", "python3", LAUNCHER_HTTPS_SERVER, cert.c_str(), key.c_str(), ready.c_str(), nullptr);
        // Reached only if python3 could not be run. _exit skips the exit handlers and stdio
        // buffers copied from the test process, which exit() would run and flush a second time.
        _exit(127);
      }
      // Waits up to 100 x 50 ms = 5 s for the ready file and stops early if the child has already
      // exited.
      for (int i = 0; i < 100 && !exists(ready); ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          // The child is reaped and its pid no longer valid. Zero also keeps the code below from
          // calling kill() on it; kill(0, ...) would signal the whole process group of the tests.
          pid = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid && exists(ready)) {
        g_server = pid;
      } else {
        // Still running but not ready in time: it is killed and reaped, so that it neither holds
        // the port against the next attempt nor stays as a zombie.
        if (pid) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
    // The variable is set in the test process because the curl children inherit its environment.
    setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
  }
  void TearDown() override {
    // gtest calls this even when no test needed the server; g_dir is then empty and there is
    // nothing to stop or remove.
    if (!started) return;
    if (g_server) {
      kill(g_server, SIGTERM);
      // Waits for the server to end before the directory with its files is removed.
      waitpid(g_server, nullptr, 0);
    }
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
};
// gtest takes ownership and deletes the object, so nothing here may. Registration must come before
// RUN_ALL_TESTS, which static initialization ensures.
HttpsServer* const kServer = static_cast<HttpsServer*>(testing::AddGlobalTestEnvironment(new HttpsServer));

// Has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper it
// would leave only the helper while the test went on.
#define NEED_SERVER() \
  kServer->start();   \
  if (!g_server) GTEST_SKIP() << "the local HTTPS server could not start (port 443 in use or no openssl)"

TEST(Downloads, AnswersOfTheLocalServer) {
  NEED_SERVER();
  std::string out = g_dir + "/out.bin";
  struct Case {
    const char* url;
    int result;
    // All cases share one output path, so the order matters: missing.png follows a successful
    // download and thereby also checks that a file from an earlier call does not survive a
    // failure.
    bool kept;
  } cases[] = {
      {"https://localhost/cover.png", 0, true},
      {"https://localhost/missing.png", 1, false},
      {"https://localhost/error", 2, false},
      {"https://localhost/to-https", 0, true},
      {"https://localhost/to-http", 2, false},
      {"http://localhost/cover.png", 2, false},
      {"https://localhost/cover.png?size=big", 2, false},
      {"https://localhost:443/cover.png", 2, false},
      {"https://localhost/%63over.png", 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kui_curl_download(nullptr, c.url, out.c_str()), c.result) << c.url;
    EXPECT_EQ(exists(out), c.kept) << c.url;
    EXPECT_FALSE(exists(out + ".code")) << c.url;
  }
  uint32_t w, h;
  kui_curl_download(nullptr, "https://localhost/cover.png", out.c_str());
  EXPECT_TRUE(kui_picture_size(out.c_str(), &w, &h));
  EXPECT_EQ(w, 128u);
  kui_curl_download(nullptr, "https://localhost/small.png", out.c_str());
  EXPECT_FALSE(kui_picture_size(out.c_str(), &w, &h));
  // The width was 128 after the previous call, so this shows that a refused picture resets it.
  EXPECT_EQ(w, 0u);
}

TEST(Downloads, AStalledReplyIsKilledAndLeavesNothing) {
  NEED_SERVER();
  std::string out = g_dir + "/stall.bin";
  kui_curl_set_wait_checks(20);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kui_curl_download(nullptr, "https://localhost/stall", out.c_str()), 2);
  // Put back right after the call, so the short limit does not reach the tests that follow.
  kui_curl_set_wait_checks(0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(exists(out));
  EXPECT_FALSE(exists(out + ".code"));
}

TEST(Downloads, TheStatusFileIsNeverFollowedThroughALink) {
  NEED_SERVER();
  std::string out = g_dir + "/linked.bin", victim = g_dir + "/victim.txt";
  std::ofstream(victim) << "keep me";
  // An ASSERT, because without the link in place the checks below would prove nothing.
  ASSERT_EQ(symlink(victim.c_str(), (out + ".code").c_str()), 0);
  EXPECT_EQ(kui_curl_download(nullptr, "https://localhost/cover.png", out.c_str()), 2);
  std::ifstream f(victim);
  std::string text;
  std::getline(f, text);
  EXPECT_EQ(text, "keep me");
  // unlink removes the link itself, not the file it points to.
  unlink((out + ".code").c_str());
}

TEST(Downloads, NoCurlOnPath) {
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  std::string old = getenv("PATH");
  setenv("PATH", "/nonexistent:relative/bin", 1);
  EXPECT_FALSE(kui_curl_available());
  EXPECT_EQ(kui_curl_download(nullptr, "https://localhost/cover.png", "/tmp/x"), 3);
  const char* serials[] = {"SLUS-00002"};
  char detail[16];
  EXPECT_EQ(kui_cover_fetch_run("https://localhost/covers/{serial}.png", serials, 1, "/tmp/kui_cover_none.png",
                                nullptr, nullptr, detail),
            7);
  setenv("PATH", old.c_str(), 1);
}

TEST(CoverFetch, TheSecondSerialIsFoundInTheBackground) {
  NEED_SERVER();
  std::string dest = g_dir + "/cover.png";
  // The first two spellings normalize to the same serial, SLUS-00001; SLUS_00002 is the second
  // distinct one and the one expected in detail.
  const char* serials[] = {"slus_000.01", "SLUS-00001", "SLUS_00002"};
  ASSERT_TRUE(kui_start_cover_fetch("https://localhost/covers/{serial}.png", serials, 3, dest.c_str(), nullptr,
                                    nullptr));
  // A second start directly after the first is expected to be refused.
  EXPECT_FALSE(kui_start_cover_fetch("https://localhost/covers/{serial}.png", serials, 3, dest.c_str(), nullptr,
                                     nullptr));
  char detail[16];
  int state = 1;
  // State 1 means still running; the loop polls for at most 400 x 25 ms = 10 s.
  for (int i = 0; i < 400 && (state = kui_cover_fetch_state(detail)) == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(state, 2);
  EXPECT_STREQ(detail, "SLUS-00002");
  EXPECT_TRUE(kui_cover_fetch_take_changed());
  // Taking the changed flag clears it, so the second call reports nothing new.
  EXPECT_FALSE(kui_cover_fetch_take_changed());
  EXPECT_TRUE(exists(dest));
  EXPECT_FALSE(exists(dest + ".part"));
  EXPECT_STREQ(kui_cover_status_text(state), "Cover saved.");
}

TEST(CoverFetch, ResultsOfTheRun) {
  NEED_SERVER();
  std::string dest = g_dir + "/c2.png";
  char detail[16];
  const char* one[] = {"SLUS-00001"};
  EXPECT_EQ(kui_cover_fetch_run("https://localhost/covers/{serial}.png", one, 1, dest.c_str(), nullptr, nullptr, detail), 3);
  EXPECT_EQ(kui_cover_fetch_run("https://localhost/page.png#{serial}", one, 1, dest.c_str(), nullptr, nullptr, detail), 9);
  EXPECT_EQ(kui_cover_fetch_run("https://localhost/{serial}/../page.png", one, 1, dest.c_str(),
                                [](void*, const char*, const char* out) {
                                  // Ignores the URL it is given and always fetches page.png, so
                                  // the result depends on the content of that reply alone.
                                  return kui_curl_download(nullptr, "https://localhost/page.png", out);
                                },
                                nullptr, detail),
            5);
  EXPECT_FALSE(exists(dest));
  EXPECT_FALSE(exists(dest + ".part"));
  EXPECT_EQ(kui_cover_fetch_run("https://localhost/covers/{serial}.png", nullptr, 0, dest.c_str(), nullptr, nullptr, detail), 6);
  EXPECT_EQ(kui_cover_fetch_run("https://localhost/covers/{serial}.png", one, 1, "", nullptr, nullptr, detail), 8);
  // A downloader result of 2 ends the run with 4, whereas a missing cover (result 1) ends it with
  // 3.
  EXPECT_EQ(kui_cover_fetch_run("https://localhost/covers/{serial}.png", one, 1, dest.c_str(),
                                [](void*, const char*, const char*) { return 2; }, nullptr, detail),
            4);
}

// Global because the downloader is a plain function and cannot capture. A fixed array also means
// that reading the path needs no allocation.
char g_picture[256];
int g_downloads = 0;

// Saves the picture for SLUS-00002 only; every other cover is missing.
int picture_for_the_second(void*, const char* url, const char* out) {
  ++g_downloads;
  if (!strstr(url, "SLUS-00002")) return 1;
  FILE* in = fopen(g_picture, "rb");
  FILE* o = fopen(out, "wb");
  // Large enough to take the 1500-byte picture in a single read.
  char b[2048];
  size_t n = in ? fread(b, 1, sizeof b, in) : 0;
  if (o) fwrite(b, 1, n, o);
  if (in) fclose(in);
  if (o) fclose(o);
  return 0;
}

TEST(NetworkMemory, NoMemoryToSpareChangesNoAnswer) {
  char t[] = "/tmp/kui_netmem_XXXXXX";
  std::string dir = mkdtemp(t);
  snprintf(g_picture, sizeof g_picture, "%s/pic.png", dir.c_str());
  {
    // A 128 x 96 PNG header, padded past the smallest accepted size.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x80\0\0\0\x60", 24);
    png.resize(1500, '\0');
    std::ofstream(g_picture, std::ios::binary) << png;
    // A curl that runs and answers HTTP 404.
    std::ofstream(dir + "/curl") << "#!/bin/sh\nprintf 404\n";
    // A file made by ofstream has no execute permission, and without it the script could not be
    // run as curl.
    chmod((dir + "/curl").c_str(), 0755);
  }
  // The relative entry comes first, so the lookup has to get past it to reach the fake curl. These
  // strings are built here, before allocations are made to fail.
  std::string old_path = getenv("PATH"), path = "relative:" + dir, out = dir + "/out.bin", dest = dir + "/cover.png";
  setenv("PATH", path.c_str(), 1);
  const char* serials[] = {"slus-00001", "SLUS_00001", "SLUS-00002"};
  char detail[16];
  struct Case {
    const char* what;
    std::function<int()> run;
    int answer;
  } cases[] = {
      {"picture size", [] { uint32_t w, h; return kui_picture_size(g_picture, &w, &h) ? int(w * 1000 + h) : -1; },
       128096},
      {"curl on PATH", [] { return int(kui_curl_available()); }, 1},
      {"download", [&] { return kui_curl_download(nullptr, "https://localhost/cover.png", out.c_str()); }, 1},
      {"URL for a serial",
       [] {
         char u[64];
         return kui_cover_url_for_serial("https://x/{serial}.png", "slus_000.01", u, sizeof u) &&
                strcmp(u, "https://x/SLUS-00001.png") == 0;
       },
       1},
      {"URL that does not fit",
       [] {
         char u[20] = "old";
         // The URL needs 24 characters plus the terminator and the buffer has 20. Refusal gives 0
         // * 10 and an emptied buffer adds 1, so 1 is expected; a leftover "old" would give 0.
         return kui_cover_url_for_serial("https://x/{serial}.png", "SLUS-00001", u, sizeof u) * 10 + !u[0];
       },
       1},
      {"fetch with a downloader",
       [&] {
         // Each case runs twice, so the counter has to start again from zero.
         g_downloads = 0;
         int r = kui_cover_fetch_run("https://x/{serial}.png", serials, 3, dest.c_str(), picture_for_the_second,
                                     nullptr, detail);
         // Packs three checks into one number: result 2, two downloads and the right detail give
         // 200 + 20 + 1 = 221. Three serials cause only two downloads because the first two
         // normalize to the same one.
         return r * 100 + g_downloads * 10 + (strcmp(detail, "SLUS-00002") == 0);
       },
       221},
      {"fetch through curl",
       [&] { return kui_cover_fetch_run("https://x/{serial}.png", serials, 3, dest.c_str(), nullptr, nullptr, detail); },
       3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.answer) << c.what;
    // No case answers -99, so a run that throws leaves this value and fails the comparison below.
    int armed = -99;
    modstest::fail_allocations_from(1);
    try {
      armed = c.run();
    } catch (...) {
    }
    // Switched off before the expectation, because gtest itself allocates when it builds a failure
    // message.
    modstest::fail_allocations_from(0);
    EXPECT_EQ(armed, c.answer) << c.what << " with every allocation failing";
  }
  // Must come before the cleanup, since the shell finds rm through PATH.
  setenv("PATH", old_path.c_str(), 1);
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(NetworkText, PortsAddressesSerialsAndTemplates) {
  EXPECT_EQ(kui_parse_port(""), 7777);
  EXPECT_EQ(kui_parse_port("host"), 7777);
  EXPECT_EQ(kui_parse_port("host:"), 7777);
  EXPECT_EQ(kui_parse_port("host:0"), 7777);
  EXPECT_EQ(kui_parse_port("host:70000"), 7777);
  // The port follows the last colon, and reading stops at the first character that is not a digit.
  EXPECT_EQ(kui_parse_port("a:b:8000xyz"), 8000);
  // The number must start right after the colon: no blanks or sign before it.
  for (const char* text : {"host: 8000", "host:+8000", "host:-8000", "host:\t8000"})
    EXPECT_EQ(kui_parse_port(text), 7777) << text;
  char buf[64] = "";
  // The buffer is both input and output: an empty host becomes 0.0.0.0.
  EXPECT_EQ(kui_address_with_port(buf, sizeof buf, 9000), 0);
  EXPECT_STREQ(buf, "0.0.0.0:9000");
  strcpy(buf, "lan-host");
  EXPECT_EQ(kui_address_with_port(buf, sizeof buf, 1234), 0);
  EXPECT_STREQ(buf, "lan-host:1234");
  EXPECT_EQ(kui_address_with_port(buf, 3, 1234), -1);
  // Only 65530 to 65535 exist in this span of 32. All six may be in use on the machine, so -1 is
  // accepted too.
  int p = kui_find_free_udp_port(65530, 32);
  EXPECT_TRUE(p == -1 || (p >= 65530 && p <= 65535));
  // A span that reaches past the last port searches up to it.
  int first_free = -1;
  for (int q = 65500; q <= 65535 && first_free < 0; ++q)
    if (kui_udp_port_free(q)) first_free = q;
  // 65500 + INT_MAX does not fit in an int, so the end of the span cannot be computed by plain
  // addition.
  EXPECT_EQ(kui_find_free_udp_port(65500, INT_MAX), first_free);
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; getsockname then tells which one. The socket stays
  // open until the check, as closing it would free the port.
  a.sin_port = 0;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  EXPECT_FALSE(kui_udp_port_free(ntohs(a.sin_port)));
  close(fd);
  // Four letters, a dash, five digits and the terminator make exactly 11.
  char s[11];
  struct Serial {
    const char* in;
    const char* out;
  } serials[] = {{"slus-00001", "SLUS-00001"}, {"SCES_123.45", "SCES-12345"}, {"ABCD12345", "ABCD-12345"},
                 {"AB-12345", nullptr},        {"ABCD-1234", nullptr},         {"ABCD-123456", nullptr}};
  for (const Serial& c : serials) {
    bool ok = kui_normalize_disc_serial(c.in, s);
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    if (ok) {
      EXPECT_STREQ(s, c.out);
    }
  }
  EXPECT_FALSE(kui_cover_template_valid("https://x/cover.png"));
  EXPECT_FALSE(kui_cover_template_valid("http://x/{serial}"));
  EXPECT_FALSE(kui_cover_template_valid("https://-x/{serial}"));
  EXPECT_TRUE(kui_cover_source_usable("https://x/{serial}.png", false));
  // The same template is usable with false and refused with true, so the second argument alone
  // decides here.
  EXPECT_FALSE(kui_cover_source_usable("https://x/{serial}.png", true));
}

}  // namespace
