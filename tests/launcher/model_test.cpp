// The launcher model's road for one game image: model start on the host's
// offers, identification of picked files against digests computed by Python's
// hashlib, the remembered rom.cfg, the play request and the views.
#include "kestrel-ui/input/digests.h"
#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/hotkeys.h"
#include "kestrel-ui/model/controller_page.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/host_config_ini.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/remembered_paths.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/text_util.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <memory>
#include <string>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct TempDir {
  std::string path;
  std::string old_cwd;
  TempDir() {
    char t[] = "/tmp/kui_model_XXXXXX";
    path = mkdtemp(t);
    char cwd[1024];
    old_cwd = getcwd(cwd, sizeof cwd);
    if (chdir(path.c_str()) != 0) ADD_FAILURE();
  }
  ~TempDir() {
    if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE();
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string p = path + "/" + name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs step(0 .. cases-1) in a child as an unprivileged user, whom rights
// bind, under umask 022; what the steps gave, none when the user could not be
// taken.
std::vector<std::string> run_as_nobody(size_t cases, const std::function<std::string(size_t)>& step) {
  return child_process::run([&] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      return std::vector<std::string>{};
    umask(022);
    std::vector<std::string> out;
    for (size_t i = 0; i < cases; i++) out.push_back(step(i));
    return out;
  });
}

std::unique_ptr<LauncherModel> make_model(const LauncherSettings* s, const LauncherHostConfig* h,
                                          const char* game = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), s, h, game);
  return m;
}

// SHA-256, SHA-1 and CRC-32 of the file's bytes from skip on, from Python.
struct Digests {
  std::string sha256, sha1, crc32;
};
Digests python_digests(const std::string& path, size_t skip) {
  std::string cmd = "python3 -c \"import hashlib,zlib,sys; d=open(sys.argv[1],'rb').read()[int(sys.argv[2]):]; "
                    "print(hashlib.sha256(d).hexdigest(), hashlib.sha1(d).hexdigest(), '%08X' % zlib.crc32(d))\" '" +
                    path + "' " + std::to_string(skip);
  FILE* p = popen(cmd.c_str(), "r");
  char a[80] = "", b[48] = "", c[16] = "";
  if (!p || fscanf(p, "%79s %47s %15s", a, b, c) != 3) ADD_FAILURE() << "python3 failed";
  if (p) pclose(p);
  return {a, b, c};
}

std::vector<uint8_t> image(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t x = 0x9E3779B9u * (seed + 1);
  for (auto& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = uint8_t(x);
  }
  return v;
}

void digest_bytes(const std::string& hex, uint8_t out[32]) {
  for (int i = 0; i < 32; ++i) out[i] = uint8_t(std::stoi(hex.substr(size_t(2 * i), 2), nullptr, 16));
}

TEST(LauncherModelInit, WithoutAHostEverythingTakesItsDefault) {
  TempDir dir;
  auto m = make_model(nullptr, nullptr);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->media_noun, "ROM");
  EXPECT_EQ(m->player_count, 2);
  EXPECT_STREQ(m->row->platform_id, "snes");
  EXPECT_EQ(m->view, 0);
  EXPECT_EQ(m->shortcut_first_player_action, -1);
  EXPECT_FALSE(m->image_selected);
  EXPECT_STREQ(m->size_text, "--");
  EXPECT_FLOAT_EQ(m->progress, -1);
  EXPECT_STREQ(m->input.key_labels[0][11], "RShift");
  EXPECT_STREQ(m->input.key_labels[0][4], "X");
  // The rows past the pad's twelve buttons start unbound in all four lists.
  for (int p : {0, 7})
    for (int r : {12, 23}) {
      EXPECT_STREQ(m->input.key_labels[p][r], "(unbound)") << p << " " << r;
      EXPECT_STREQ(m->input.alt_key_labels[p][r], "(unbound)") << p << " " << r;
      EXPECT_STREQ(m->input.pad_labels[p][r], "(unbound)") << p << " " << r;
      EXPECT_STREQ(m->input.alt_pad_labels[p][r], "(unbound)") << p << " " << r;
    }
  EXPECT_STREQ(m->lobby_join_address, "127.0.0.1");
  EXPECT_EQ(m->lobby_selection, -1);
  LauncherHostConfig h{};
  auto z = make_model(nullptr, &h);
  EXPECT_STREQ(z->title, "Unknown Game");
  EXPECT_EQ(z->player_count, 2);
  // Only a missing title or media noun takes its default.
  h.display_title = "";
  h.media_noun = "";
  auto e = make_model(nullptr, &h);
  EXPECT_STREQ(e->title, "");
  EXPECT_STREQ(e->media_noun, "");
}

TEST(LauncherModelInit, HostClampsAndSettingsRepairs) {
  TempDir dir;
  struct Players {
    int given, expected;
  } players[] = {{0, 2}, {12, 8}, {-3, 1}, {5, 5}};
  for (const Players& p : players) {
    LauncherHostConfig h{};
    h.player_count = p.given;
    EXPECT_EQ(make_model(nullptr, &h)->player_count, p.expected) << p.given;
  }
  LauncherSettings s{};
  s.f.RewindDepth = 300;
  s.f.RewindInterval = 30;
  s.f.VSync = 4;
  s.f.DeadzoneP[0] = 37;
  s.f.MemcardSlot[0] = 0;
  s.f.MemcardSlot[1] = -4;
  s.f.NetplayMatch.active = 1;
  s.f.NetplayMatch.session = 99;
  s.f.RomPatchEnabled = 1;
  kui_copy_str(s.f.RomPatchDigest, sizeof s.f.RomPatchDigest, "abc");
  s.bytes[sizeof s - 1] = 'x';
  LauncherHostConfig h{};
  h.vsync_offered = 1;
  h.deadzone_stepped = 1;
  auto m = make_model(&s, &h);
  EXPECT_EQ(m->settings.f.RewindDepth, 50);
  EXPECT_EQ(m->settings.f.RewindInterval, 30);
  EXPECT_EQ(m->settings.f.VSync, 1);
  EXPECT_EQ(m->settings.f.DeadzoneP[0], 35);
  EXPECT_EQ(m->settings.f.DeadzoneP[1], 35);
  EXPECT_EQ(m->settings.f.MemcardSlot[0], 1);
  EXPECT_EQ(m->settings.f.MemcardSlot[1], 0);
  EXPECT_EQ(m->settings.f.NetplayMatch.active, 0u);
  EXPECT_EQ(m->settings.f.NetplayMatch.session, 0u);
  EXPECT_EQ(m->settings.f.RomPatchEnabled, 0);
  EXPECT_STREQ(m->settings.f.RomPatchDigest, "");
  EXPECT_EQ(m->settings.bytes[sizeof s - 1], 0);
  // The caller's block is untouched.
  EXPECT_EQ(s.f.RewindDepth, 300);
  s.f.RewindInterval = 20;
  h.vsync_extra_mode = 1;
  s.f.VSync = 4;
  m = make_model(&s, &h);
  EXPECT_EQ(m->settings.f.RewindInterval, 15);
  EXPECT_EQ(m->settings.f.VSync, 4);
}

TEST(LauncherModelInit, BaseDirectoryAndShortcutDefaults) {
  TempDir dir;
  LauncherHostConfig h{};
  h.config_path = "/opt/game/config.ini";
  EXPECT_STREQ(make_model(nullptr, &h)->base_dir, "/opt/game/");
  h.config_path = "config.ini";
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(make_model(nullptr, &h)->base_dir), std::string(cwd) + "/");
  h.config_path = nullptr;
  EXPECT_STREQ(make_model(nullptr, &h)->base_dir, "");

  static const int32_t keys[2] = {58, 59}, pads[2] = {1001, 1002};
  h.shortcut_count = 2;
  h.shortcut_default_keys = keys;
  h.shortcut_default_pads = pads;
  LauncherSettings s{};
  s.f.ShortcutKeys[1] = 77;
  auto m = make_model(&s, &h);
  EXPECT_EQ(m->settings.f.ShortcutKeys[0], 58);
  EXPECT_EQ(m->settings.f.ShortcutKeys[1], 77);
  EXPECT_EQ(m->settings.f.ShortcutPads[1], 1002);
}

TEST(LauncherModelInit, TheRememberedImageAndTheLock) {
  TempDir dir;
  std::string rom = dir.file("game.sfc", image(4096, 1));
  std::string other = dir.file("other.sfc", image(4096, 2));
  { std::ofstream("rom.cfg") << rom << "\n"; }
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.no_remembered_files = 1;
  EXPECT_EQ(std::string(make_model(nullptr, &h)->image_path), rom);
  // A readable game path wins over rom.cfg.
  EXPECT_EQ(std::string(make_model(nullptr, &h, other.c_str())->image_path), other);
  // A host-chosen remembered file, falling back to rom.cfg.
  h.remembered_file_name = "mygame.cfg";
  EXPECT_EQ(std::string(make_model(nullptr, &h)->image_path), rom);
  // Only the first line counts, however much follows it.
  { std::ofstream("mygame.cfg") << other << "\n" << std::string(100000, '#') << "\n"; }
  EXPECT_EQ(std::string(make_model(nullptr, &h)->image_path), other);
  // Locked: the given path, never rom.cfg, and no other path is taken.
  h.remembered_file_name = nullptr;
  h.image_locked = 1;
  auto m = make_model(nullptr, &h, "");
  EXPECT_STREQ(m->image_path, "");
  m = make_model(nullptr, &h, other.c_str());
  kui_select_rom(m.get(), rom.c_str());
  EXPECT_EQ(std::string(m->image_path), other);
}

TEST(RememberedPaths, RomCfgIsWrittenAndClearedInTheWorkingDirectory) {
  TempDir dir;
  std::string rom = dir.file("game.sfc", image(2048, 3));
  // A working directory of its own: tests running beside this one read the
  // shared one's rom.cfg at their start.
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  auto m = make_model(nullptr, &h, rom.c_str());
  std::string seen;
  m->host.selection_user_data = &seen;
  m->host.selection_saved_fn = [](void* u, const char* image, const char* bios) {
    *static_cast<std::string*>(u) = std::string(image) + "|" + bios;
  };
  kui_save_remembered_paths(m.get());
  char line[1024];
  ASSERT_TRUE(kui_read_first_line("rom.cfg", line, sizeof line));
  EXPECT_EQ(std::string(line), rom);
  ASSERT_TRUE(kui_read_first_line("disc.cfg", line, sizeof line));
  EXPECT_EQ(std::string(line), rom);
  EXPECT_FALSE(kui_path_readable("bios.cfg"));
  EXPECT_EQ(seen, rom + "|");
  kui_save_remembered_paths(nullptr);
  EXPECT_FALSE(kui_path_readable("rom.cfg"));
  EXPECT_FALSE(kui_path_readable("disc.cfg"));
  ASSERT_EQ(chdir(before), 0);
}

// A link that another user planted under rom.cfg's name, or beside it, is
// never written through: the one under the name is left as it is and said; a
// FIFO read as one of these files is refused at once.
TEST(RememberedPaths, PlantedLinksAndFifosAreNotFollowed) {
  TempDir dir;
  std::string victim = dir.file("victim", {'k', '\n'});
  ASSERT_EQ(symlink(victim.c_str(), (dir.path + "/disc.cfg.tmp").c_str()), 0);
  kui_write_remembered_file(dir.path.c_str(), "disc.cfg", "/games/a.sfc");
  char line[1024];
  ASSERT_TRUE(kui_read_first_line((dir.path + "/disc.cfg").c_str(), line, sizeof line));
  EXPECT_STREQ(line, "/games/a.sfc");
  if (geteuid() == 0) {  // only root can give a link to another user
    const std::string planted = dir.path + "/rom.cfg";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    testing::internal::CaptureStderr();
    kui_write_remembered_file(dir.path.c_str(), "rom.cfg", "/games/a.sfc");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[launcher] Could not save " + planted + ": it is a link to " + victim +
                  " that another user owns; not followed\n");
    EXPECT_TRUE(is_link(planted));
  }
  EXPECT_EQ(slurp(victim), "k\n");
  const std::string fifo = dir.path + "/bios.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::vector<std::string> r = child_process::run([&] {
    child_process::bound_process_above_now(10, 64u << 20);
    char got[64];
    bool read = kui_read_first_line(fifo.c_str(), got, sizeof got) || kui_path_readable(fifo.c_str());
    return std::vector<std::string>{read ? "read" : "refused"};
  });
  EXPECT_EQ(r, std::vector<std::string>{"refused"});
}

// A set of three disc slots whose second has no path: disc.cfg lists the
// slots' paths (the host's defaults where the player chose none) and the host
// hears of the set through its multi-disc callback.
TEST(RememberedPaths, DiscSetsListEverySlotAndTellTheHostTheSet) {
  TempDir dir;
  std::string d1 = dir.file("d1.cue", image(64, 1)), d3 = dir.file("d3.cue", image(64, 3));
  const KuiDiscSlot slots[] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", ""}, {3, "Disc 3", d3.c_str()}};
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION";
  h.disc_slots = slots;
  h.disc_slot_count = 3;
  auto m = make_model(nullptr, &h, "");
  struct Seen {
    std::vector<std::string> paths;
    std::string bios = "unset";
    bool single = false;
  } seen;
  m->host.selection_user_data = &seen;
  m->host.selection_saved_fn = [](void* u, const char*, const char*) { static_cast<Seen*>(u)->single = true; };
  m->host.selection_changed_fn = [](void* u, const char* const* paths, int count, const char* bios) {
    Seen& s = *static_cast<Seen*>(u);
    s.paths.assign(paths, paths + count);
    s.bios = bios;
  };
  kui_save_remembered_paths(m.get());
  std::ifstream in("disc.cfg", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, d1 + "\n\n" + d3 + "\n");
  EXPECT_EQ(seen.paths, (std::vector<std::string>{d1, "", d3}));
  EXPECT_EQ(seen.bios, "");
  EXPECT_FALSE(seen.single);
  kui_save_remembered_paths(nullptr);
}

// At export the pick is remembered by its absolute path only for a host
// without setup jobs, and only when verified against the build's digests: a
// host with jobs has its selections saved when they are committed.
TEST(RememberedPaths, ExportRemembersAVerifiedPickOnlyWithoutSetupJobs) {
  TempDir dir;
  dir.file("game.sfc", image(2048, 5));
  const std::string old_rom = dir.file("old.sfc", image(2048, 6));
  char abs[PATH_MAX];
  ASSERT_TRUE(realpath("game.sfc", abs));
  const uint32_t crc = uint32_t(std::stoul(python_digests(abs, 0).crc32, nullptr, 16));
  struct Case {
    bool jobs, verified;
    std::string remembered;
  } cases[] = {{false, true, abs}, {false, false, old_rom}, {true, true, old_rom}, {true, false, old_rom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jobs " << c.jobs << ", verified " << c.verified);
    kui_write_remembered_file(nullptr, "rom.cfg", old_rom.c_str());
    LauncherHostConfig h{};
    h.system_display_name = "SUPER NINTENDO";
    h.bios_prepare_offered = c.jobs;
    h.build_crc32 = c.verified ? crc : ~crc;
    h.build_crc32_known = 1;
    auto m = make_model(nullptr, &h, nullptr);
    kui_select_rom(m.get(), "game.sfc");
    ASSERT_EQ(m->image_status, c.verified ? 1u : 4u) << m->image_note;
    LauncherSettings out{};
    kui_model_export_settings(m.get(), &out);
    char line[1024] = "";
    ASSERT_TRUE(kui_read_first_line("rom.cfg", line, sizeof line));
    EXPECT_EQ(std::string(line), c.remembered);
  }
  char exe[1024];
  if (kui_exe_dir(exe, sizeof exe)) kui_write_remembered_file(exe, "rom.cfg", nullptr);  // the copy beside the tests
}

// A file that cannot be opened and one that cannot be finished are told apart
// on standard error; the old file is kept in both cases.
TEST(RememberedPaths, FailedSavesNameTheirStep) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path + "/rom.cfg").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir.path + "/rom.cfg/kept").c_str(), 0755), 0);
  // The user's own link to a folder reads as the folder.
  ASSERT_EQ(mkdir((dir.path + "/linked").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir.path + "/rom.cfg").c_str(), (dir.path + "/linked/rom.cfg").c_str()), 0);
  struct Case {
    std::string folder, line;
  } cases[] = {
      {dir.path + "/missing", "[launcher] Could not save " + dir.path + "/missing/rom.cfg: No such file or directory\n"},
      {dir.path, "[launcher] Could not save " + dir.path + "/rom.cfg: Is a directory\n"},
      {dir.path + "/linked", "[launcher] Could not save " + dir.path + "/linked/rom.cfg: Is a directory\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    kui_write_remembered_file(c.folder.c_str(), "rom.cfg", "/games/a.sfc");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
  struct stat st;
  EXPECT_EQ(stat((dir.path + "/rom.cfg/kept").c_str(), &st), 0);
}

// A FIFO, a device or a socket at the name, or behind the user's own link,
// takes the line as an open for writing gives it: written with nothing said,
// or the system's reason for the step that failed. A FIFO nobody reads fails
// at once rather than waiting.
TEST(RememberedPaths, FilesThatAreNotRegularTakeTheLineAsAnOpenForWritingGivesIt) {
  TempDir dir;
  const std::string read_fifo = dir.path + "/read.fifo", lone_fifo = dir.path + "/lone.fifo";
  ASSERT_EQ(mkfifo(read_fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(lone_fifo.c_str(), 0600), 0);
  const int reader = open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_dir = dir.path + "/sock";
  ASSERT_EQ(mkdir(sock_dir.c_str(), 0755), 0);
  ASSERT_LT((sock_dir + "/rom.cfg").size(), sizeof addr.sun_path);
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s/rom.cfg", sock_dir.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    const char* folder;
    std::string link_to;  // the user's own link at the name, or none
    const char* said;     // what follows the path, or nothing said
    bool opened;          // the open worked and the write failed
  } cases[] = {
      {"/null", "/dev/null", nullptr, false},
      {"/fifo", read_fifo, nullptr, false},
      {"/lone", lone_fifo, ": No such device or address", false},
      {"/sock", "", ": No such device or address", false},
      {"/loop", "rom.cfg", ": Too many levels of symbolic links", false},
      {"/full", "/dev/full", ": No space left on device", true},
  };
  for (const Case& c : cases) {
    const std::string folder = dir.path + c.folder, path = folder + "/rom.cfg";
    mkdir(folder.c_str(), 0755);
    if (!c.link_to.empty()) {
      ASSERT_EQ(symlink(c.link_to.c_str(), path.c_str()), 0);
    }
    SCOPED_TRACE(c.folder);
    testing::internal::CaptureStderr();
    kui_write_remembered_file(folder.c_str(), "rom.cfg", "/games/a.sfc");
    const std::string lead = c.opened ? "[launcher] Could not finish saving " : "[launcher] Could not save ";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said ? lead + path + c.said + "\n" : "");
  }
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got - 1), 13);
  EXPECT_STREQ(got, "/games/a.sfc\n");
  // A copy takes the same way.
  const std::string src = dir.file("copied.bin", {'s', 'a', 'v', 'e'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(kui_copy_file(src.c_str(), (dir.path + c.folder + "/rom.cfg").c_str()), c.said == nullptr);
  }
  memset(got, 0, sizeof got);
  EXPECT_EQ(read(reader, got, sizeof got - 1), 4);
  EXPECT_STREQ(got, "save");
  close(reader);
  close(sock);
}

// A remembered file is saved where opening it for writing would save it, and
// only there: a read-only rom.cfg keeps its text, a writable one in a folder
// where no new file can be made is written in place, and a replaced one keeps
// its mode. (Written as an unprivileged user, whom rights bind.)
TEST(RememberedPaths, SavedWhereOpeningForWritingWouldSave) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  for (const char* d : {"/closed", "/open"}) ASSERT_EQ(mkdir((dir.path + d).c_str(), 0777), 0);
  struct Case {
    std::string folder;
    const char* name;
    mode_t mode;
    std::string said, text;
  } cases[] = {
      {dir.path + "/closed", "rom.cfg", 0666, "", "/games/new.sfc\n"},
      {dir.path + "/open", "rom.cfg", 0444,
       "[launcher] Could not save " + dir.path + "/open/rom.cfg: Permission denied\n", "/games/old.sfc\n"},
      {dir.path + "/open", "disc.cfg", 0606, "", "/games/new.sfc\n"},
  };
  for (const Case& c : cases) {
    const std::string path = c.folder + "/" + c.name;
    std::ofstream(path) << "/games/old.sfc\n";
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
  }
  ASSERT_EQ(chmod((dir.path + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir.path + "/closed").c_str(), 0555), 0);
  const std::vector<std::string> said = run_as_nobody(std::size(cases), [&](size_t i) {
    testing::internal::CaptureStderr();
    kui_write_remembered_file(cases[i].folder.c_str(), cases[i].name, "/games/new.sfc");
    return testing::internal::GetCapturedStderr();
  });
  ASSERT_EQ(chmod((dir.path + "/closed").c_str(), 0755), 0);
  ASSERT_EQ(said.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    const std::string path = c.folder + "/" + c.name;
    SCOPED_TRACE(path);
    EXPECT_EQ(said[i], c.said);
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.text);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
}

struct IdentifyCase {
  const char* name;
  size_t size;
  const char* head;  // bytes written at the start, or null
  size_t head_size;
  size_t hashed_from;  // where the digested bytes begin
  int build_lists;     // 1 the image's own digests, 0 none, 2 another image's
  uint32_t state;
  const char* label;
};

TEST(Identification, SyntheticImagesAgainstHashlibDigests) {
  TempDir dir;
  const size_t MiB = 1 << 20;
  const IdentifyCase cases[] = {
      {"plain 1 MiB", MiB, nullptr, 0, 0, 1, 1, "ROM verified"},
      {"copier header", MiB + 512, nullptr, 0, 512, 1, 1, "ROM verified"},
      {"1 MiB + 1 KiB whole", MiB + 1024, nullptr, 0, 0, 1, 1, "ROM verified"},
      {"iNES header", MiB + 16, "NES\x1A", 4, 16, 1, 1, "ROM verified"},
      {"16-byte NES", 16, "NES\x1A", 4, 0, 1, 1, "ROM verified"},
      {"no digests", MiB, nullptr, 0, 0, 0, 2, "ROM not verified"},
      {"unknown dump", MiB, nullptr, 0, 0, 2, 4, "ROM not recognized"},
      {"ZIP", MiB, "PK\x03\x04", 4, 0, 2, 5, "Archive, not a ROM"},
      {"7z", MiB, "7z\xBC\xAF\x27\x1C", 6, 0, 2, 5, "Archive, not a ROM"},
      {"RAR", MiB, "Rar!\x1A\x07", 6, 0, 2, 5, "Archive, not a ROM"},
      {"gzip", MiB, "\x1F\x8B", 2, 0, 2, 5, "Archive, not a ROM"},
  };
  std::vector<uint8_t> stranger = image(MiB, 200);
  std::string stranger_path = dir.file("stranger.bin", stranger);
  Digests other = python_digests(stranger_path, 0);
  int n = 0;
  for (const IdentifyCase& c : cases) {
    std::vector<uint8_t> bytes = image(c.size, uint8_t(n));
    if (c.head) memcpy(bytes.data(), c.head, c.head_size);
    std::string path = dir.file("case" + std::to_string(n++) + ".sfc", bytes);
    Digests d = c.build_lists == 1 ? python_digests(path, c.hashed_from) : other;
    uint8_t sha[32];
    digest_bytes(d.sha256, sha);
    const char* sha1[1] = {d.sha1.c_str()};
    LauncherHostConfig h{};
    h.system_display_name = "SUPER NINTENDO";
    h.display_title = "Starward Saga";
    h.no_remembered_files = 1;
    if (c.build_lists) {
      h.build_crc32 = uint32_t(std::stoul(d.crc32, nullptr, 16));
      h.build_crc32_known = 1;
      h.build_sha256 = &sha;
      h.build_sha256_count = 1;
      h.accepted_sha1 = sha1;
      h.accepted_sha1_count = 1;
    }
    auto m = make_model(nullptr, &h, path.c_str());
    EXPECT_EQ(m->image_status, c.state) << c.name << ": " << m->image_note;
    char label[64];
    kui_rom_status_label(m.get(), label, sizeof label);
    EXPECT_STREQ(label, c.label) << c.name;
    if (c.build_lists == 1) {
      EXPECT_EQ(std::string(m->sha256_text), d.sha256) << c.name;
      EXPECT_EQ(std::string(m->sha1_text), d.sha1) << c.name;
      EXPECT_EQ(std::string(m->crc32_text), d.crc32) << c.name;
    }
    if (c.state == 5) {
      std::string kind = std::string(c.name) == "7z" ? "7-Zip" : c.name;
      EXPECT_EQ(std::string(m->image_note),
                "This is a " + kind +
                    " archive, not a ROM. Extract it first, then select the ROM file that was inside.")
          << c.name;
    }
    if (c.state == 4) {
      EXPECT_EQ(std::string(m->image_note),
                "This file matches no known dump: it may be another revision or region, a hack, a translation or a "
                "bad dump. Starward Saga needs the ROM it was built from (SHA-256 " +
                    other.sha256 + ").");
    }
  }
}

TEST(Identification, BuildVerdictsAndKnownDumps) {
  TempDir dir;
  std::string path = dir.file("g.sfc", image(65536, 9));
  Digests d = python_digests(path, 0);
  uint8_t wrong[32] = {1};
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.no_remembered_files = 1;
  // Only the CRC: verified on the CRC alone.
  h.build_crc32 = uint32_t(std::stoul(d.crc32, nullptr, 16));
  h.build_crc32_known = 1;
  EXPECT_EQ(make_model(nullptr, &h, path.c_str())->image_status, 1u);
  // CRC and a SHA-256 list: both must match.
  h.build_sha256 = &wrong;
  h.build_sha256_count = 1;
  EXPECT_EQ(make_model(nullptr, &h, path.c_str())->image_status, 4u);
  // Known dumps: a row without digests never matches; of two matching rows the
  // accepted one wins and verifies the image.
  KuiKnownDump rows[3] = {
      {"Empty row", nullptr, nullptr, nullptr, 1, nullptr},
      {"Beta dump", d.sha256.c_str(), nullptr, nullptr, 0, "Betas crash in the desert."},
      {"Retail dump", nullptr, d.sha1.c_str(), d.crc32.c_str(), 1, nullptr},
  };
  h.known_dumps = rows;
  h.known_dump_count = 3;
  auto m = make_model(nullptr, &h, path.c_str());
  EXPECT_EQ(m->image_status, 1u);
  EXPECT_STREQ(m->identified_as, "Retail dump");
  // Only the unaccepted row matches: the wrong dump, with its note and the
  // host's hint.
  h.known_dump_count = 2;
  h.dump_hint_text = "See the manual.";
  h.display_title = "Starward Saga";
  m = make_model(nullptr, &h, path.c_str());
  EXPECT_EQ(m->image_status, 3u);
  EXPECT_EQ(std::string(m->image_note),
            "This is Beta dump. Starward Saga needs Empty row. Betas crash in the desert. See the manual.");
  char label[64];
  kui_rom_status_label(m.get(), label, sizeof label);
  EXPECT_STREQ(label, "Wrong ROM");
  char details[2048];
  kui_rom_details_text(m.get(), details, sizeof details);
  EXPECT_NE(strstr(details, "Identified as: Beta dump\n"), nullptr);
  EXPECT_NE(strstr(details, ("SHA-256: " + d.sha256 + "\n").c_str()), nullptr);
}

// Discs: an SBI file picked over a disc goes through the host's converter and
// its result is the new image; a platform row's own reader answers when the
// host has no identifier; the serial notice and when it is due.
TEST(Identification, DiscsSbiFilesTheRowsReaderAndTheSerialNotice) {
  TempDir dir;
  std::string disc = dir.file("game.cue", image(64, 1)), merged = dir.file("game-sbi.cue", image(64, 2));
  static std::string g_merged, g_sbi_from;
  g_merged = merged;
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION";
  h.no_remembered_files = 1;
  h.sbi_fn = [](const char* disc_path, const char* sbi, char* out, size_t size, char* error, size_t error_size) {
    g_sbi_from = std::string(disc_path) + "+" + sbi;
    if (strstr(sbi, "bad")) return snprintf(error, error_size, "Not this disc's SBI."), 0;
    return snprintf(out, size, "%s", g_merged.c_str()), 1;
  };
  auto m = make_model(nullptr, &h, disc.c_str());
  ASSERT_EQ(std::string(m->image_path), disc);
  kui_select_rom(m.get(), (dir.path + "/game.SBI").c_str());
  EXPECT_EQ(g_sbi_from, disc + "+" + dir.path + "/game.SBI");
  EXPECT_EQ(std::string(m->image_path), merged);
  EXPECT_STREQ(m->error_text, "");
  kui_select_rom(m.get(), (dir.path + "/bad.sbi").c_str());
  EXPECT_STREQ(m->error_text, "Not this disc's SBI.");
  EXPECT_EQ(std::string(m->image_path), merged);

  // The row's reader stands in for the missing host identifier.
  KuiPlatformRow row = *m->row;
  row.disc_identity_fn = [](const LauncherModel* model, KuiDiscIdentity* out) {
    if (!model->image_selected) return false;
    snprintf(out->serial, sizeof out->serial, "SCES-01234");
    out->id_state = 3;
    out->serial_state = 2;
    return true;
  };
  m->row = &row;
  kui_read_disc_identity(m.get());
  EXPECT_STREQ(m->serial, "SCES-01234");
  EXPECT_TRUE(kui_disc_serial_mismatch(m.get()));
  EXPECT_FALSE(kui_disc_serial_known(m.get()));
  char text[256];
  bool mismatch = false;
  EXPECT_STREQ(kui_disc_serial_message(m.get(), text, sizeof text, &mismatch),
               "This disc is SCES-01234. This build is made for another disc.");
  EXPECT_TRUE(mismatch);
  // Due on two calls; gone once the notice is; due again when it returns.
  EXPECT_TRUE(kui_disc_serial_notice_due(m.get()));
  EXPECT_TRUE(kui_disc_serial_notice_due(m.get()));
  EXPECT_FALSE(kui_disc_serial_notice_due(m.get()));
  m->serial_state = 0;
  EXPECT_FALSE(kui_disc_serial_notice_due(m.get()));
  EXPECT_STREQ(m->serial_notice, "");
  m->serial_state = 2;
  EXPECT_TRUE(kui_disc_serial_notice_due(m.get()));
  // A mismatch that names no serial at all leaves the netplay note to speak.
  m->serial[0] = 0;
  m->netplay_on = true;
  snprintf(m->netplay_note, sizeof m->netplay_note, "The tracks differ from the host's.");
  EXPECT_STREQ(kui_disc_serial_message(m.get(), text, sizeof text, &mismatch), "The tracks differ from the host's.");
  EXPECT_FALSE(mismatch);
  EXPECT_FALSE(kui_disc_serial_notice_due(m.get()));
}

// A picked file is read whole however large it is: one of more than 16 MiB is
// hashed (its copier header skipped), its digests are shown and a build digest
// verifies it; an archive is still named. The files are sparse, so only their
// first bytes take room on disk. Digests by Python's hashlib.
TEST(Identification, LargeFilesAreReadWholeAndHashed) {
  TempDir dir;
  const uint64_t over = (16ull << 20) + 513, headed = (17ull << 20) + 512;
  const std::string zeros17 = "22427fd5e24f1989afefbda75c8daf74aa02a1d4b2ba47dae755b275d35da5cf",
                    snes = "bc7a0e84d9217c632cd323ad5f01b1c8b22b687f00df4ee0bb6d5889da982ac3";
  struct Large {
    const char* kind;  // the archive named in the note, or null
    const char* head;
    size_t head_size;
    uint64_t size;
    const char* build_sha256;  // the build's one digest, or null for none
    uint32_t state;
    const char* label;
    const char* sha256;  // the digest shown, or null when not checked
  } cases[] = {
      {"ZIP", "PK\x03\x04", 4, over, "07", 5, "Archive, not a ROM", nullptr},
      {"7-Zip", "7z\xBC\xAF\x27\x1C", 6, over, "07", 5, "Archive, not a ROM", nullptr},
      {"RAR", "Rar!\x1A\x07", 6, over, "07", 5, "Archive, not a ROM", nullptr},
      {"gzip", "\x1F\x8B", 2, over, "07", 5, "Archive, not a ROM", nullptr},
      {nullptr, "SNES", 4, headed, zeros17.c_str(), 1, "ROM verified", zeros17.c_str()},
      {nullptr, "SNES", 4, over, "07", 4, "ROM not recognized", snes.c_str()},
      {nullptr, "SNES", 4, over, nullptr, 2, "ROM not verified", snes.c_str()},
  };
  int n = 0;
  for (const Large& c : cases) {
    std::string path = dir.file("large" + std::to_string(n++) + ".bin",
                                std::vector<uint8_t>(c.head, c.head + c.head_size));
    ASSERT_EQ(truncate(path.c_str(), off_t(c.size)), 0);
    LauncherHostConfig h{};
    h.display_title = "Starward Saga";
    h.no_remembered_files = 1;
    uint8_t sha[32] = {};
    if (c.build_sha256) {
      std::string hex = std::string(c.build_sha256) + std::string(64 - strlen(c.build_sha256), '0');
      digest_bytes(hex, sha);
      h.build_sha256 = &sha;
      h.build_sha256_count = 1;
    }
    auto m = make_model(nullptr, &h, path.c_str());
    std::string what = std::string(c.kind ? c.kind : "plain") + " of " + std::to_string(c.size) + " bytes";
    EXPECT_EQ(m->image_status, c.state) << what << ": " << m->image_note;
    char label[64];
    kui_rom_status_label(m.get(), label, sizeof label);
    EXPECT_STREQ(label, c.label) << what;
    EXPECT_EQ(strlen(m->sha256_text), 64u) << what;
    if (c.sha256) {
      char details[2048];
      kui_rom_details_text(m.get(), details, sizeof details);
      EXPECT_NE(strstr(details, ("SHA-256: " + std::string(c.sha256) + "\n").c_str()), nullptr) << what << details;
    }
    if (c.kind)
      EXPECT_EQ(std::string(m->image_note), "This is a " + std::string(c.kind) +
                                                " archive, not a ROM. Extract it first, then select the ROM file "
                                                "that was inside.")
          << what;
    else if (c.state == 4)
      EXPECT_EQ(std::string(m->image_note),
                "This file matches no known dump: it may be another revision or region, a hack, a translation or a "
                "bad dump. Starward Saga needs the ROM it was built from (SHA-256 07" +
                    std::string(62, '0') + ").")
          << what;
    EXPECT_STREQ(m->size_text, c.size == headed ? "17.00 MB (136 Mbit)" : "16.00 MB (128 Mbit)") << what;
  }
}

TEST(Identification, UnreadableAndEmptyFiles) {
  TempDir dir;
  LauncherHostConfig h{};
  h.no_remembered_files = 1;
  auto m = make_model(nullptr, &h);
  char label[64];
  kui_rom_status_label(m.get(), label, sizeof label);
  EXPECT_STREQ(label, "No ROM loaded");
  kui_select_rom(m.get(), (dir.path + "/missing.sfc").c_str());
  EXPECT_EQ(m->image_status, 6u);
  EXPECT_STREQ(m->image_note, "This file could not be opened. It may have been moved or deleted.");
  EXPECT_STREQ(m->size_text, "--");
  kui_select_rom(m.get(), dir.file("empty.sfc", {}).c_str());
  EXPECT_STREQ(m->image_note, "This file is empty.");
  kui_select_rom(m.get(), dir.file("a.sfc", image(3 * 1048576, 1)).c_str());
  EXPECT_STREQ(m->size_text, "3.00 MB (24 Mbit)");
  EXPECT_STREQ(m->display_name, "a.sfc");
  // A regular file that gives fewer bytes than its size says (a kernel
  // attribute file measures 4,096 and reads a few): a short read.
  const char* shorter = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat st;
  if (stat(shorter, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 4096) {
    kui_select_rom(m.get(), shorter);
    EXPECT_EQ(m->image_status, 6u);
    EXPECT_STREQ(m->image_note, "This file could not be read.");
  }
}

TEST(PlayRequest, StepsAndTheGate) {
  TempDir dir;
  std::string rom = dir.file("game.sfc", image(4096, 4));
  LauncherHostConfig h{};
  h.no_remembered_files = 1;
  auto m = make_model(nullptr, &h);
  EXPECT_FALSE(kui_can_play(m.get()));
  kui_select_rom(m.get(), rom.c_str());
  EXPECT_TRUE(kui_can_play(m.get()));
  m->job_busy = true;
  EXPECT_FALSE(kui_can_play(m.get()));
  m->job_busy = false;
  kui_request_play(m.get());
  EXPECT_TRUE(kui_play_requested(m.get()));
  EXPECT_FALSE(kui_play_request_step(m.get()));
  EXPECT_EQ(m->play_request, 2);
  m->exit_request = 2;
  EXPECT_FALSE(kui_play_request_step(m.get()));
  EXPECT_EQ(m->play_request, 2);
  m->exit_request = 0;
  EXPECT_TRUE(kui_play_request_step(m.get()));
  EXPECT_EQ(m->play_request, 3);
  EXPECT_FALSE(kui_play_request_step(m.get()));
  kui_set_play_request(m.get(), false);
  EXPECT_EQ(m->play_request, 0);
  // A build that needs its prepare step first.
  h.bios_prepare_offered = 1;
  h.prepare_required = 1;
  m = make_model(nullptr, &h, rom.c_str());
  EXPECT_FALSE(kui_can_play(m.get()));
  m->prepared = true;
  EXPECT_TRUE(kui_can_play(m.get()));
}

TEST(Views, NetplayActivityAndStartPoints) {
  TempDir dir;
  static int calls[2];
  calls[0] = calls[1] = 0;
  LauncherHostConfig h{};
  NetplayServiceTable net{};
  h.netplay_enabled = 1;
  h.netplay_services = &net;
  h.netplay_activity_fn = [](int on) { ++calls[on]; };
  auto m = make_model(nullptr, &h);
  kui_set_view(m.get(), LauncherView(11));
  EXPECT_EQ(m->view, 0);
  kui_set_view(m.get(), KUI_VIEW_LOBBY);
  kui_set_view(m.get(), KUI_VIEW_NETPLAY);
  kui_set_view(m.get(), KUI_VIEW_DASHBOARD);
  kui_set_view(m.get(), KUI_VIEW_DASHBOARD);
  EXPECT_EQ(calls[1], 1);
  EXPECT_EQ(calls[0], 1);
  kui_set_view(m.get(), KUI_VIEW_CUSTOM_CONTENT);  // no content provider
  EXPECT_EQ(m->view, 0);
  m->view = KUI_VIEW_NETPLAY;
  m->opened_in_lobby = true;
  kui_set_view(m.get(), LauncherView(-1));  // only views above 10 are refused
  EXPECT_EQ(m->view, -1);
  EXPECT_FALSE(m->opened_in_lobby);
  // While the host's session is active, a view change asks whether a room is
  // joined; none clears the netplay notice.
  static int rooms;
  static int asked;
  asked = 0;
  rooms = 1;
  net.in_room = [](void*) { ++asked; return rooms; };
  KuiNetplayPaks paks{};
  h.netplay_pak_table = &paks;
  m = make_model(nullptr, &h);
  snprintf(m->ui.net.notice, sizeof m->ui.net.notice, "Connecting");
  asked = 0;
  kui_set_view(m.get(), KUI_VIEW_CONTROLLER);
  EXPECT_EQ(asked, 0);  // no active session
  paks.active = 1;
  kui_set_view(m.get(), KUI_VIEW_CONTROLLER);
  EXPECT_EQ(asked, 1);
  EXPECT_STREQ(m->ui.net.notice, "Connecting");
  rooms = 0;
  kui_set_view(m.get(), KUI_VIEW_DASHBOARD);
  EXPECT_STREQ(m->ui.net.notice, "");
  net.in_room = nullptr;
  h.netplay_pak_table = nullptr;
  h.netplay_enabled = 0;
  m = make_model(nullptr, &h);
  kui_set_view(m.get(), KUI_VIEW_NETPLAY);
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(calls[1], 1);
  // Leaving the netplay view makes it ask for the lobby anew when it comes back;
  // staying there keeps the request.
  m->ui.net.lobby_requested = 1;
  kui_set_view(m.get(), KUI_VIEW_NETPLAY);
  EXPECT_EQ(m->ui.net.lobby_requested, 1);
  kui_set_view(m.get(), KUI_VIEW_LOBBY);
  EXPECT_EQ(m->ui.net.lobby_requested, 0);

  std::vector<KuiStartPoint> points(60);
  for (int i = 0; i < 60; ++i) points[size_t(i)] = {1, i, 0, {}, {}};
  m->start_points_offered = true;
  kui_set_start_points(m.get(), points.data(), 60, nullptr);
  EXPECT_EQ(kui_start_point_count(m.get()), 48);
  EXPECT_EQ(kui_start_point_get(m.get(), 47)->slot, 47);
  m->settings.f.RecordReplay = 1;
  kui_select_start_point(m.get(), 5);
  EXPECT_EQ(m->settings.f.RecordReplay, 0);
  int slot;
  const char* path;
  EXPECT_EQ(kui_current_start_point(m.get(), &slot, &path), 1);
  EXPECT_EQ(slot, 5);
}

// A view change and the start check ask the service whether a room is joined
// only while the host switched netplay on; a table given with netplay off is
// never called.
TEST(Views, TheRoomIsAskedOnlyWhileNetplayIsOn) {
  TempDir dir;
  std::string rom = dir.file("game.sfc", image(4096, 7));
  static int asked;
  NetplayServiceTable net{};
  net.in_room = [](void*) { ++asked; return 1; };
  KuiNetplayPaks paks{};
  paks.active = 1;
  struct Case {
    const char* what;
    void (*run)(LauncherModel*);
  };
  const Case cases[] = {
      {"view change", [](LauncherModel* x) { kui_set_view(x, KUI_VIEW_CONTROLLER); }},
      {"start check", [](LauncherModel* x) { EXPECT_TRUE(kui_ready_to_start(x)); }},
  };
  for (int enabled : {0, 1}) {
    LauncherHostConfig h{};
    h.no_remembered_files = 1;
    h.netplay_enabled = enabled;
    h.netplay_services = &net;
    h.netplay_pak_table = &paks;
    auto m = make_model(nullptr, &h, rom.c_str());
    for (const Case& c : cases) {
      asked = 0;
      c.run(m.get());
      EXPECT_EQ(asked, enabled) << c.what << " netplay " << enabled;
    }
  }
}

TEST(TextFunctions, BoundedCopiesStemsAndJoins) {
  char out[64];
  kui_copy_str(out, 1, "abc");
  EXPECT_STREQ(out, "");
  kui_copy_str(out, 3, "abcdef");
  EXPECT_STREQ(out, "ab");
  kui_copy_trimmed(out, sizeof out, " \t x y \t");
  EXPECT_STREQ(out, "x y");
  out[0] = 0;
  kui_append_format(out, 6, "%s", "hello world");
  EXPECT_STREQ(out, "hello");
  kui_append_format(out, 6, "!");
  EXPECT_STREQ(out, "hello");
  EXPECT_EQ(kui_path_stem(".hidden", out, sizeof out), 7u);
  EXPECT_STREQ(out, ".hidden");
  kui_path_stem("C:\\games\\disc 1.cue", out, sizeof out);
  EXPECT_STREQ(out, "C:/games/disc 1");
  kui_file_base_lower("/x/GAME (DISC 1).iso", out, sizeof out);
  EXPECT_STREQ(out, "game (disc 1)");
  EXPECT_TRUE(kui_is_sbi_path("/a/b.SBI"));
  EXPECT_TRUE(kui_is_sbi_path(".sbi"));
  EXPECT_FALSE(kui_is_sbi_path("sbi"));
  EXPECT_TRUE(kui_join_path("/d", "f.cfg", out, sizeof out));
  EXPECT_STREQ(out, "/d/f.cfg");
  EXPECT_TRUE(kui_join_path("/d", "/abs/f.cfg", out, sizeof out));
  EXPECT_STREQ(out, "/abs/f.cfg");
  EXPECT_FALSE(kui_join_path("/d", "", out, sizeof out));
  EXPECT_TRUE(kui_str_ieq_ascii("Nintendo", "NINTENDO"));
  EXPECT_FALSE(kui_str_ieq_ascii(nullptr, ""));
  TempDir dir;
  struct Line {
    std::string bytes;
    bool read;
    const char* line;
  } lines[] = {
      {"/games/a.sfc\r\n/games/b.sfc\n", true, "/games/a.sfc"},
      {std::string("/games/a.sfc\0x\n", 15), true, "/games/a.sfc"},
      {std::string("\0/games/a.sfc\n", 14), false, ""},
      {"\r\n", false, ""},
  };
  for (const Line& l : lines) {
    std::ofstream("rom.cfg", std::ios::binary) << l.bytes;
    char line[1024] = "old";
    EXPECT_EQ(kui_read_first_line("rom.cfg", line, sizeof line), l.read) << l.line;
    EXPECT_STREQ(line, l.line);
  }
}

// Makes the folders "open" and "closed" in dir, which others may search; the
// path of a source file holding "new".
std::string folders_to_write_in(const TempDir& dir) {
  if (chmod(dir.path.c_str(), 0755) != 0) ADD_FAILURE();
  for (const char* d : {"/closed", "/open"})
    if (mkdir((dir.path + d).c_str(), 0777) != 0) ADD_FAILURE();
  const std::string src = dir.path + "/src.bin";
  std::ofstream(src) << "new";
  return src;
}

// A copy, and the import's backup copy, land where opening the destination
// for writing would write it: a read-only destination is refused and kept (so
// is the import's target), a replaced one keeps its mode, and a writable file
// in a folder where no new file can be made is written in place. (Done as an
// unprivileged user, whom rights bind.)
TEST(FileImport, CopiesWhereOpeningForWritingWouldWrite) {
  TempDir dir;
  const std::string src = folders_to_write_in(dir);
  struct Case {
    bool import;  // the import's backup (the file checked is name + ".bak") or a plain copy
    const char* folder;
    const char* name;
    mode_t mode;  // of the file checked
    bool ok;
    const char* text;  // of the file checked afterwards
    const char* target;  // the import's target afterwards
  } cases[] = {
      {false, "/closed", "out.bin", 0666, true, "new", nullptr},
      {false, "/open", "ro.bin", 0444, false, "old", nullptr},
      {false, "/open", "kept.bin", 0606, true, "new", nullptr},
      {true, "/open", "ro.srm", 0444, false, "old", "cur"},
      {true, "/open", "kept.srm", 0606, true, "cur", "new"},
  };
  auto checked = [&](const Case& c) {
    return dir.path + c.folder + "/" + c.name + (c.import ? ".bak" : "");
  };
  for (const Case& c : cases) {
    if (c.import) std::ofstream(dir.path + c.folder + "/" + c.name) << "cur";
    std::ofstream(checked(c)) << "old";
    ASSERT_EQ(chmod(checked(c).c_str(), c.mode), 0);
  }
  ASSERT_EQ(chmod((dir.path + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir.path + "/closed").c_str(), 0555), 0);
  const std::vector<std::string> done = run_as_nobody(std::size(cases), [&](size_t i) {
    const Case& c = cases[i];
    const std::string to = dir.path + c.folder + "/" + c.name;
    const bool ok = c.import ? kui_import_file_with_backup(src.c_str(), to.c_str())
                             : kui_copy_file(src.c_str(), to.c_str());
    return std::string(ok ? "copied" : "refused");
  });
  ASSERT_EQ(chmod((dir.path + "/closed").c_str(), 0755), 0);
  ASSERT_EQ(done.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(checked(c));
    EXPECT_EQ(done[i], c.ok ? "copied" : "refused");
    EXPECT_EQ(slurp(checked(c)), c.text);
    struct stat st;
    ASSERT_EQ(stat(checked(c).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    if (c.import) {
      const std::string target = dir.path + c.folder + "/" + c.name;
      EXPECT_EQ(slurp(target), c.target);
      EXPECT_FALSE(kui_path_readable((target + ".import.tmp").c_str()));
    }
  }
}

// Every file the launcher writes for the user lands where opening it for
// writing would: the user's own link is written through and stays a link, a
// link another user owns is not followed, and a link to nothing at an
// import's target is no save to back up. The MSU-1 ROM, like the copies,
// leaves a read-only file alone, keeps a replaced one's mode and is written in
// place in a folder where no new file can be made. (Done as an unprivileged
// user, who owns only the links and files given to it.)
TEST(FileImport, WritersLandWhereOpeningForWritingWould) {
  TempDir dir;
  const std::string src = folders_to_write_in(dir);
  const std::string rom(64, 'r'), patched = "MSU" + rom.substr(3);
  const std::string ips = dir.path + "/msu1.ips";
  std::ofstream(ips, std::ios::binary) << std::string("PATCH\0\0\0\0\3MSUEOF", 16);
  enum Writer { kRemembered, kCopy, kBackup, kImport, kMsu1 };
  enum At { kFile, kOwnLink, kTheirLink, kOwnLinkToNothing };
  struct Case {
    Writer writer;
    const char* folder;
    const char* name;  // the file written: for kBackup "<save>.bak", for kMsu1 "<image>.msu1.sfc"
    At at;
    mode_t mode;  // of the file, or of the file the link leads to
    const char* said;  // null: written; else what the refusal says
    bool link;  // the name is a link afterwards
    const char* text;  // what reading the name gives afterwards (null: what the writer writes)
  };
  const std::string written[] = {"/games/new.sfc\n", "new", "cur", "new", patched};
  std::vector<Case> cases = {
      {kRemembered, "/open", "rom.cfg", kOwnLink, 0640, nullptr, true, nullptr},
      {kCopy, "/open", "own.bin", kOwnLink, 0640, nullptr, true, nullptr},
      {kCopy, "/open", "theirs.bin", kTheirLink, 0644, "refused", true, "old"},
      {kBackup, "/open", "own.srm.bak", kOwnLink, 0640, nullptr, true, nullptr},
      {kBackup, "/open", "theirs.srm.bak", kTheirLink, 0644, "refused", true, "old"},
      {kImport, "/open", "gone.srm", kOwnLinkToNothing, 0644, nullptr, false, nullptr},
      {kMsu1, "/open", "own.msu1.sfc", kOwnLink, 0640, nullptr, true, nullptr},
      {kMsu1, "/open", "theirs.msu1.sfc", kTheirLink, 0644, "cannot write", true, "old"},
      {kMsu1, "/open", "ro.msu1.sfc", kFile, 0444, "cannot write", false, "old"},
      {kMsu1, "/open", "kept.msu1.sfc", kFile, 0606, nullptr, false, nullptr},
      {kMsu1, "/closed", "closed.msu1.sfc", kFile, 0666, nullptr, false, nullptr},
  };
  // Without root every link is the user's own.
  if (geteuid() != 0) std::erase_if(cases, [](const Case& c) { return c.at == kTheirLink; });
  auto path_of = [&](const Case& c) { return dir.path + c.folder + "/" + c.name; };
  auto save_of = [&](const Case& c) { return path_of(c).substr(0, path_of(c).size() - 4); };
  auto image_of = [&](const Case& c) { return path_of(c).substr(0, path_of(c).size() - 9) + ".sfc"; };
  for (const Case& c : cases) {
    const std::string path = path_of(c), aim = path + ".aim";
    if (c.writer == kBackup) std::ofstream(save_of(c)) << "cur";
    if (c.writer == kMsu1) std::ofstream(image_of(c), std::ios::binary) << rom;
    if (c.at != kOwnLinkToNothing) std::ofstream(c.at == kFile ? path : aim) << "old";
    if (c.at != kFile) {
      ASSERT_EQ(symlink(aim.c_str(), path.c_str()), 0);
    }
    if (c.at != kOwnLinkToNothing) {
      ASSERT_EQ(chmod((c.at == kFile ? path : aim).c_str(), c.mode), 0);
    }
    if (geteuid() == 0 && (c.at == kOwnLink || c.at == kOwnLinkToNothing)) {  // given to the user
      ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
      ASSERT_TRUE(c.at == kOwnLinkToNothing || chown(aim.c_str(), 65534, 65534) == 0);
    }
  }
  ASSERT_EQ(chmod((dir.path + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir.path + "/closed").c_str(), 0555), 0);
  const std::vector<std::string> said = run_as_nobody(cases.size(), [&](size_t i) {
    const Case& c = cases[i];
    const std::string path = path_of(c);
    switch (c.writer) {
      case kRemembered: {
        testing::internal::CaptureStderr();
        kui_write_remembered_file((dir.path + c.folder).c_str(), c.name, "/games/new.sfc");
        const std::string err = testing::internal::GetCapturedStderr();
        return err.empty() ? std::string("written") : err;
      }
      case kCopy:
        return std::string(kui_copy_file(src.c_str(), path.c_str()) ? "written" : "refused");
      case kBackup:
      case kImport: {
        const std::string save = c.writer == kBackup ? save_of(c) : path;
        return std::string(kui_import_file_with_backup(src.c_str(), save.c_str()) ? "written" : "refused");
      }
      case kMsu1: {
        LauncherHostConfig h{};
        h.no_remembered_files = 1;
        h.msu1_offered = 1;
        h.msu1_patch_path = ips.c_str();
        h.build_crc32 = kui_crc32(rom.data(), rom.size());
        h.build_crc32_known = 1;
        auto m = make_model(nullptr, &h, image_of(c).c_str());
        if (!m->msu1_patch_offered) return std::string("not offered");
        testing::internal::CaptureStderr();
        kui_write_msu1_rom(m.get());
        const std::string err = testing::internal::GetCapturedStderr();
        if (m->msu1_offer_taken && std::string(m->image_path) == path) return std::string("written");
        return err == "launcher: cannot write " + path + "\n" ? std::string("cannot write") : err;
      }
    }
    return std::string();
  });
  ASSERT_EQ(chmod((dir.path + "/closed").c_str(), 0755), 0);
  ASSERT_EQ(said.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    const std::string path = path_of(c);
    SCOPED_TRACE(path);
    EXPECT_EQ(said[i], c.said ? c.said : "written");
    EXPECT_EQ(is_link(path), c.link);
    EXPECT_EQ(slurp(path), c.text ? c.text : written[c.writer]);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    if (c.writer == kBackup) {
      EXPECT_EQ(slurp(save_of(c)), c.said ? "cur" : "new");
    }
    if (c.writer == kImport) {
      EXPECT_FALSE(is_link(path + ".bak") || kui_path_readable((path + ".bak").c_str()));
    }
  }
}

TEST(FileImport, BackupTemporaryFileAndFolderChain) {
  TempDir dir;
  std::string src = dir.file("src.bin", {1, 2, 3});
  std::string target = dir.path + "/a/b/c/save.srm";
  ASSERT_TRUE(kui_import_file_with_backup(src.c_str(), target.c_str()));
  EXPECT_FALSE(kui_path_readable((target + ".bak").c_str()));
  std::string src2 = dir.file("src2.bin", {9});
  ASSERT_TRUE(kui_import_file_with_backup(src2.c_str(), target.c_str()));
  uint8_t* data;
  size_t size;
  ASSERT_TRUE(kui_read_file_all((target + ".bak").c_str(), &data, &size));
  EXPECT_EQ(size, 3u);
  free(data);
  // A stale temporary file blocks the import and the target stays.
  dir.file("a/b/c/save.srm.import.tmp", {0});
  EXPECT_FALSE(kui_import_file_with_backup(src.c_str(), target.c_str()));
  ASSERT_TRUE(kui_read_file_all(target.c_str(), &data, &size));
  EXPECT_EQ(size, 1u);
  free(data);
}

}  // namespace

// On the DualShock platforms the first four assist actions are the launcher's
// [KeyMap] hotkeys. Set up as a launcher run does, they take F8, F7, Tab and F9
// as current and default keys, then the file's values; a new key goes back to
// the file.
TEST(LauncherModelInit, AssistActionsAreTheKeyMapHotkeysOnTheDualShockPlatforms) {
  TempDir dir;
  { std::ofstream("config.ini") << "[KeyMap]\nTurbo = Space\n"; }
  static const int32_t keys[5] = {58, 59, 60, 61, 62}, pads[5] = {};
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION";
  h.config_path = "config.ini";
  h.input_path = "keybinds.ini";
  h.shortcut_count = 5;
  h.shortcut_default_keys = keys;
  h.shortcut_default_pads = pads;
  auto m = make_model(nullptr, &h);
  ASSERT_STREQ(m->row->platform_id, "psx");
  kui_input_setup(&m->input, h.config_path, h.input_path);
  const int32_t* k = m->settings.f.ShortcutKeys;
  EXPECT_EQ(k[0], 65);
  EXPECT_EQ(k[1], 64);
  EXPECT_EQ(k[2], 44);  // Space, from [KeyMap]
  EXPECT_EQ(k[3], 66);
  EXPECT_EQ(k[4], 62);  // beyond the four: the host's default
  m->settings.f.ShortcutKeys[0] = m->settings.f.ShortcutKeys[2] = 5;
  kui_reset_assist_bindings(m.get());
  EXPECT_EQ(k[0], 65);
  EXPECT_EQ(k[2], 43);
  EXPECT_TRUE(kui_hotkey_set_key(&m->input, 1, 59));
  std::ifstream f("config.ini");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("SaveStateMenu = F2\n"), std::string::npos) << text;
  EXPECT_EQ(k[1], 59);
  kui_psx_keybinds_forget();
}
