// Branches this program's host leaves off, driven by fake hosts: the netplay
// hand-off and its status file (judged by Python's json), opening in the lobby,
// and disc platforms whose identity the host reads.
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/run_entry.h"
#include "kestrel-ui/model/text_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a test tells the fake service and what it hears back: refuse and settle are set before a
// run, started and record are read after it. The callbacks from make_table reach it through
// user_data.
struct FakeNet {
  // Null accepts the record; any other text is handed to the launcher as the reason for refusing.
  const char* refuse = nullptr;
  // When false, take_launch answers 0 and leaves the match record untouched.
  bool settle = true;
  int started = 0;
  std::string record;
};

// The shell sees expr inside double quotes and path inside single quotes, so expr has to quote
// with single quotes, as in d['ok'], and path may not contain one. The answer is Python's print
// form: JSON true comes back as "True". A file that does not parse prints nothing to stdout, so
// the result is empty and the caller's comparison fails.
std::string python_json(const std::string& path, const char* expr) {
  std::string cmd = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); print(" + std::string(expr) +
                    ")\" '" + path + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Lambdas without captures convert to the table's plain function pointers, so all state goes
// through user_data, and f must outlive the table. Slots not set here stay null from the value
// initialisation.
NetplayServiceTable make_table(FakeNet* f) {
  NetplayServiceTable t{};
  t.user_data = f;
  t.accept_launch = [](void* u, const char* rec, char* reason, size_t cap) {
    FakeNet* n = static_cast<FakeNet*>(u);
    n->record = rec;
    // Here 0 means accepted and 1 refused, the opposite sense to take_launch below, where 1 means
    // a match was delivered.
    if (!n->refuse) return 0;
    kui_copy_str(reason, cap, n->refuse);
    return 1;
  };
  t.take_launch = [](void* u, NetplayMatchRecord* m) {
    if (!static_cast<FakeNet*>(u)->settle) return 0;
    m->active = 1;
    m->slot = 1;
    m->session = 4242;
    return 1;
  };
  t.launch_taken = [](void* u) { ++static_cast<FakeNet*>(u)->started; };
  t.last_lobby_error = [](void*) { return "relay down"; };
  return t;
}

// The five cases share one FakeNet and one table, so started adds up over the loop while refuse
// and settle are set anew for each case.
TEST(NetplayHandoff, StatusFilesAndResults) {
  // mkdtemp writes the final name into its argument, so this has to be a writable array and not a
  // literal.
  char d[] = "/tmp/kui_np_XXXXXX";
  std::string dir = mkdtemp(d);
  std::string rec = dir + "/launch.json", empty = dir + "/empty.json", fifo = dir + "/fifo.json";
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // launcher looks for it.
  std::ofstream(rec) << "{\"room\":7}";
  std::ofstream(empty) << "";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no size, and never waited on
  FakeNet net;
  NetplayServiceTable table = make_table(&net);
  LauncherHostConfig h{};
  h.netplay_services = &table;
  struct Case {
    std::string record;
    const char* refuse;
    bool settle;
    int code;
    // Null stands for the "empty or too large" message, which contains the path and is built in
    // the loop. In the second case the newline of the refusal comes back as a space, while its
    // quotes and backslash survive the trip through JSON.
    const char* why;
  } cases[] = {
      {rec, nullptr, true, 0, nullptr},
      {rec, "bad \"room\"\nplease\\retry", true, 1, "bad \"room\" please\\retry"},
      {rec, nullptr, false, 1, "the game could not settle the match: relay down"},
      {empty, nullptr, true, 1, nullptr},
      {fifo, nullptr, true, 1, nullptr},
  };
  for (const Case& c : cases) {
    net.refuse = c.refuse;
    net.settle = c.settle;
    // Set again for each case, because the run is expected to remove the variable from the
    // environment.
    setenv("RECOMP_NETPLAY_LAUNCH", c.record.c_str(), 1);
    LauncherSettings s{};
    s.f.Volume = 33;
    // A marker: success replaces it with the image path, and a failed hand-off must leave it as it
    // is.
    char result[64] = "x";
    testing::internal::CaptureStderr();
    int code = kui_run_launcher("t", &s, &h, ".", "/games/g.sfc", result, sizeof result);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.record;
    EXPECT_EQ(getenv("RECOMP_NETPLAY_LAUNCH"), nullptr);
    std::string status = c.record + ".status";
    EXPECT_EQ(python_json(status, "d['ok']"), c.code == 0 ? "True" : "False");
    if (c.code == 0) {
      EXPECT_EQ(net.record, "{\"room\":7}");
      EXPECT_STREQ(result, "/games/g.sfc");
      EXPECT_EQ(s.f.NetplayMatch.session, 4242u);
      EXPECT_NE(err.find("netplay handoff: " + rec + " -> session 4242, slot 1"), std::string::npos);
    } else {
      EXPECT_STREQ(result, "x");
      EXPECT_EQ(s.f.NetplayMatch.active, 0u);
      // Both the empty file and the FIFO end here, the FIFO because it reports no size.
      std::string why = c.why ? c.why : "the launch record " + c.record + " is empty or too large";
      EXPECT_EQ(python_json(status, "d['why']"), why);
    }
    EXPECT_EQ(s.f.Volume, 33);
    // The first three cases use the same record path, so a status left behind could be taken for
    // the next case's answer.
    unlink(status.c_str());
  }
  // Only the first case is both accepted and settled; the refused, unsettled and unreadable ones
  // must not report the launch as taken.
  EXPECT_EQ(net.started, 1);
  // Without a table the build cannot take part.
  setenv("RECOMP_NETPLAY_LAUNCH", rec.c_str(), 1);
  testing::internal::CaptureStderr();
  // Settings, host, image and result buffer are all absent here, and the status file must still be
  // written.
  EXPECT_EQ(kui_run_launcher("t", nullptr, nullptr, ".", nullptr, nullptr, 0), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(python_json(rec + ".status", "d['why']"),
            "this build of the game cannot start a match it did not negotiate itself; update the game");
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// The starter's own status file is written where it is: a file it holds open
// (or watches) reads the new text on the same inode, a FIFO it reads from gets
// the text, and a link at the name is written through.
TEST(NetplayHandoff, TheStatusFileIsWrittenWhereTheStarterKeepsIt) {
  char d[] = "/tmp/kui_np_XXXXXX";
  std::string dir = mkdtemp(d);
  FakeNet net;
  NetplayServiceTable table = make_table(&net);
  LauncherHostConfig h{};
  h.netplay_services = &table;
  const std::string fail = "{\"ok\":false,\"why\":\"room closed\"}\n";
  // The three things a starter may have at the status path: a regular file it already holds open,
  // a FIFO it reads, or a symbolic link to another file.
  enum Kind { HELD_FILE, FIFO_READ, LINK };
  struct Case {
    Kind kind;
    const char* refuse;
    std::string read;  // what the starter's descriptor reads afterwards
  } cases[] = {
      {HELD_FILE, nullptr, "{\"ok\":true}\n"},
      {HELD_FILE, "room closed", fail},
      {FIFO_READ, nullptr, "{\"ok\":true}\n"},
      {FIFO_READ, "room closed", fail},
      {LINK, nullptr, "{\"ok\":true}\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The increment happens here, so the first case uses launch0.json, while later uses of n in
    // the same pass, the link target's name and the failure labels, already see 1.
    std::string rec = dir + "/launch" + std::to_string(n++) + ".json", status = rec + ".status";
    std::ofstream(rec) << "{\"room\":7}";
    int fd = -1;
    struct stat before {};
    if (c.kind == HELD_FILE) {
      // Longer than any status on purpose: without truncation the tail of this text would follow
      // the new one in the read below.
      std::ofstream(status) << "{\"waiting\":\"an older and longer text than any status\"}\n";
      // Opened before the run, so the descriptor stays on this inode. Had the launcher put a new
      // file in its place, the old text would still be read here.
      fd = open(status.c_str(), O_RDONLY);
      ASSERT_EQ(fstat(fd, &before), 0);
    } else if (c.kind == FIFO_READ) {
      ASSERT_EQ(mkfifo(status.c_str(), 0600), 0);
      // Without O_NONBLOCK this open would block until a writer appears, and the writer is only
      // started further down in this same thread.
      fd = open(status.c_str(), O_RDONLY | O_NONBLOCK);  // the reader is there before the game writes
    } else {
      std::string other = dir + "/other" + std::to_string(n);
      std::ofstream(other) << "the starter's other file, longer than any status\n";
      ASSERT_EQ(symlink(other.c_str(), status.c_str()), 0);
      // The descriptor is on the target, not the link, so the new text shows up only if the write
      // followed the link.
      fd = open(other.c_str(), O_RDONLY);
    }
    ASSERT_GE(fd, 0);
    net.refuse = c.refuse;
    setenv("RECOMP_NETPLAY_LAUNCH", rec.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kui_run_launcher("t", nullptr, &h, ".", nullptr, nullptr, 0), c.refuse ? 1 : 0);
    testing::internal::GetCapturedStderr();
    char buf[256];
    // A FIFO cannot be read at an offset, so it gets a plain read; pread at 0 reads the files from
    // their start.
    ssize_t got = c.kind == FIFO_READ ? read(fd, buf, sizeof buf) : pread(fd, buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, got > 0 ? size_t(got) : 0), c.read) << n;
    struct stat now {};
    // lstat, since stat would follow the link and hide whether it is still there.
    EXPECT_EQ(lstat(status.c_str(), &now), 0);
    if (c.kind == HELD_FILE) EXPECT_EQ(now.st_ino, before.st_ino) << n;
    if (c.kind == FIFO_READ) EXPECT_TRUE(S_ISFIFO(now.st_mode)) << n;
    if (c.kind == LINK) EXPECT_TRUE(S_ISLNK(now.st_mode)) << n;
    close(fd);
  }
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(NetplayAtStart, OpensInTheLobbyWithTheRoomsSettings) {
  FakeNet net;
  NetplayServiceTable table = make_table(&net);
  table.in_room = [](void*) { return 1; };
  table.input_delay = [](void*) { return 1; };
  table.rollback = [](void*) { return 1; };
  table.local_player_name = [](void*) { return "Nova"; };
  // The service hears the chosen player count; its answer sets the rollback flag.
  static int told_count = -1;
  // Static storage lets a lambda without captures write told_count; the comma expression stores
  // the count and then answers 1.
  table.rollback_for_players = [](void*, int count) { return told_count = count, 1; };
  LauncherHostConfig h{};
  h.netplay_enabled = 1;
  h.netplay_services = &table;
  h.open_in_lobby = 1;
  h.lobby_join_text = "join me";
  h.no_remembered_files = 1;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &h, nullptr);
  // View 3 goes with open_in_lobby here; the start without a table below ends in view 0.
  EXPECT_EQ(m->view, 3);
  EXPECT_TRUE(m->netplay_on);
  EXPECT_STREQ(m->settings.f.NetplayName, "Nova");
  EXPECT_STREQ(m->lobby_title, "Nova's Lobby");
  EXPECT_STREQ(m->lobby_join_text, "join me");
  // The input_delay slot answers 1, yet the lobby is expected to start at 6, so the two numbers
  // are not interchangeable.
  EXPECT_EQ(m->lobby_input_delay, 6);
  EXPECT_EQ(m->lobby_rollback, 1);
  EXPECT_EQ(m->ui.net.rollback, 1);
  EXPECT_EQ(told_count, 2);
  // Netplay asked for but no table: off, and the netplay views only store the view.
  h.netplay_services = nullptr;
  // The same model is initialised again, so the netplay state of the first start must be reset and
  // not just left unset.
  kui_model_init(m.get(), nullptr, &h, nullptr);
  EXPECT_FALSE(m->netplay_on);
  EXPECT_EQ(m->view, 0);
  // A table with the netplay flag clear stays unused: its name, lobby address
  // and player-count slots are not asked at start.
  static int asked = 0;
  table.local_player_name = [](void*) { return ++asked, "Nova"; };
  table.lobby_url = [](void*) { return ++asked, "wss://lobby.example"; };
  told_count = -1;
  h.netplay_services = &table;
  h.netplay_enabled = 0;
  kui_model_init(m.get(), nullptr, &h, nullptr);
  EXPECT_FALSE(m->netplay_on);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(told_count, -1);
  EXPECT_STREQ(m->settings.f.NetplayName, "");
  EXPECT_STREQ(m->lobby_address, "");
}

// The identify callback cannot capture, so the tests steer it through this and g_other_build; both
// are read at the time of the call.
int g_id_state = 1;
int g_other_build = 0;

TEST(DiscPlatforms, TheHostsIdentityGatesPlay) {
  char d[] = "/tmp/kui_disc_XXXXXX";
  std::string dir = mkdtemp(d);
  std::string disc = dir + "/game.cue";
  // Filler, not a real cue sheet: serial and state come from the callback below.
  std::ofstream(disc) << std::string(3000, 'd');
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION";
  h.no_remembered_files = 1;
  h.disc_identify_fn = [](const char*, KuiDiscIdentity* id) {
    kui_copy_str(id->serial, sizeof id->serial, "SLUS-01234");
    id->id_state = g_id_state;
    id->needs_other_build = g_other_build;
    return 1;
  };
  // State 1 is playable and settled, 2 is playable but not settled, and 3 and 0 are neither.
  struct Case {
    int state;
    bool can_play, settled;
  } cases[] = {{1, true, true}, {2, true, false}, {3, false, false}, {0, false, false}};
  for (const Case& c : cases) {
    g_id_state = c.state;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &h, disc.c_str());
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_STREQ(m->row->platform_id, "psx");
    EXPECT_STREQ(m->serial, "SLUS-01234");
    EXPECT_STREQ(m->sha256_text, "");  // discs are measured, never hashed
    EXPECT_EQ(kui_can_play(m.get()), c.can_play) << c.state;
    EXPECT_EQ(kui_game_image_settled(m.get()), c.settled) << c.state;
  }
  // A disc of another build raises the flag (the run then answers 4); picked
  // while the launcher runs, it also ends the run.
  g_id_state = 1;
  g_other_build = 1;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &h, disc.c_str());
  EXPECT_TRUE(m->disc_needs_other_build);
  EXPECT_EQ(m->exit_request, 0);
  kui_select_rom(m.get(), disc.c_str());
  EXPECT_EQ(m->exit_request, 2);
  // State 1 alone counted as settled in the loop above, so it is the other-build flag that turns
  // this to false.
  EXPECT_FALSE(kui_game_image_settled(m.get()));
  g_other_build = 0;
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
