// Netplay without a transport: what each operation answers, the settings'
// defaults and environment overrides, and that nothing opens a socket.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/desktop/netplay/netplay.h"

namespace {

// Returns -1 when the fd directory can't be opened. The caller has to reject that value, because
// two failed counts would compare equal and look like proof that no socket was left open.
int open_sockets() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    char link[64], target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
    // readlink writes no terminating zero, so one byte of target is held back for the line that
    // adds it. The "." and ".." entries are directories, not links; readlink fails on them and
    // they are skipped.
    ssize_t len = readlink(link, target, sizeof target - 1);
    if (len <= 0) continue;
    target[len] = 0;
    // Only the first 7 characters are compared, since the link text goes on with an inode number,
    // as in "socket:[12345]".
    if (strncmp(target, "socket:", 7) == 0) n++;
  }
  closedir(d);
  return n;
}

// Each variable the tests set has to be listed here. One left out would survive clear_env() and
// leak into the cases that follow.
const char* const kVars[] = {"SNES_NETPLAY",        "SNES_NET_SLOT",      "SNES_NET_SLOTS",
                             "SNES_NET_INPUT_PLAYER", "SNES_NET_DELAY",   "SNES_RB_PREDICTION",
                             "SNES_NET_MODE",       "SNES_NET_SESSION_ID", "SNES_NET_BIND",
                             "SNES_NET_PEER",       "SNES_NET_TRANSPORT"};

void clear_env() {
  for (const char* v : kVars) unsetenv(v);
}

TEST(Netplay, EveryOperationAnswersThatNoSessionRunsAndOpensNothing) {
  // A baseline instead of an expected zero, because the process may have inherited sockets from
  // whatever launched it.
  int before = open_sockets();
  ASSERT_GE(before, 0);
  EXPECT_EQ(netplay_active(), 0);
  EXPECT_EQ(netplay_is_host(), 0);
  EXPECT_EQ(netplay_request_pause(), 0);
  EXPECT_EQ(netplay_pause_active(), 0);
  EXPECT_EQ(netplay_pause_synced(), 0);
  netplay_share_menu_slot(3);
  EXPECT_EQ(netplay_request_state_save(1), 0);
  EXPECT_EQ(netplay_request_state_load(1), 0);
  EXPECT_EQ(netplay_request_resume(), 0);
  netplay_note_timing("present", 16);

  // The operations nothing calls: fixed answers of a service with no session.
  struct Answer {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, and the cast to long gives
    // the differing return types one form to compare. Filling the table calls nothing; the calls
    // happen in the loop further down.
    long (*call)();
    long expect;
  } answers[] = {
      {"start", [] { return long(netplay_start(nullptr)); }, 0},
      {"transport_ready", [] { return long(netplay_transport_ready()); }, 0},
      {"session_id", [] { return long(netplay_session_id()); }, 0},
      {"local_slot", [] { return long(netplay_local_slot()); }, 0},
      {"slot_count", [] { return long(netplay_slot_count()); }, 2},
      {"local_player", [] { return long(netplay_local_player()); }, -1},
      {"peer_count", [] { return long(netplay_peer_count()); }, 0},
      {"peer_connected", [] { return long(netplay_peer_connected(1)); }, 0},
      {"peer_ping_ms", [] { return long(netplay_peer_ping_ms(1)); }, 0},
      {"send_chat", [] { return long(netplay_send_chat("hi")); }, 0},
      {"input_ready", [] { return long(netplay_input_ready(5)); }, 0},
      {"remote_input", [] { return long(netplay_remote_input(5, 1)); }, 0},
      {"input_delay", [] { return long(netplay_input_delay()); }, 2},
      {"frames_ahead", [] { return long(netplay_frames_ahead()); }, 0},
      {"rollback_mode", [] { return long(netplay_rollback_mode()); }, 1},
      {"rollback_pending", [] { return long(netplay_rollback_pending()); }, 0},
      {"rollback_target_frame", [] { return long(netplay_rollback_target_frame()); }, 0},
      {"rollback_count", [] { return long(netplay_rollback_count()); }, 0},
      {"confirmed_frame", [] { return long(netplay_confirmed_frame()); }, 0},
      {"send_state", [] { return long(netplay_send_state(reinterpret_cast<const uint8_t*>("s"), 1)); }, 0},
      {"request_reset", [] { return long(netplay_request_reset()); }, 0},
      {"desync_detected", [] { return long(netplay_desync_detected()); }, 0},
      {"first_desync_frame", [] { return long(netplay_first_desync_frame()); }, -1},
      {"stats_bytes_sent", [] { return long(netplay_stats_bytes_sent()); }, 0},
      {"stats_bytes_received", [] { return long(netplay_stats_bytes_received()); }, 0},
      {"stats_packets_lost", [] { return long(netplay_stats_packets_lost()); }, 0},
  };
  // These operations return nothing to compare, so they run before the table is evaluated: the
  // fixed answers must hold even after them.
  netplay_stop();
  netplay_poll();
  netplay_drop_peer(1);
  netplay_begin_frame(5);
  netplay_submit_local_input(5, 0x0FFF);
  netplay_end_frame(5);
  // The input_delay row still expects 2 after this 7.
  netplay_set_input_delay(7);
  netplay_rollback_done(5);
  // Noting a hash must not register as a desync: the table expects desync_detected 0 and
  // first_desync_frame -1 afterwards.
  netplay_note_state_hash(5, 0x811C9DC5u);
  netplay_stats_reset();
  netplay_stats_print();
  for (const Answer& a : answers) EXPECT_EQ(a.call(), a.expect) << a.name;
  EXPECT_STREQ(netplay_transport_name(), "none");
  // The overlay switch is the one state of its own.
  EXPECT_EQ(netplay_stats_overlay(), 0);
  // The switch takes no object, so its state outlives this test. It is turned on, checked and
  // turned off again to leave it as it was found.
  netplay_set_stats_overlay();
  EXPECT_EQ(netplay_stats_overlay(), 1);
  netplay_clear_stats_overlay();
  EXPECT_EQ(netplay_stats_overlay(), 0);
  setenv("SNES_NETPLAY", "1", 1);
  setenv("SNES_NET_TRANSPORT", "lan", 1);
  NetplaySettings s;
  netplay_config_defaults(&s);
  netplay_config_from_env(&s);
  EXPECT_EQ(s.enabled, 1u);
  EXPECT_EQ(netplay_active(), 0);  // settings alone start nothing
  // Counted after the last netplay call, so a socket left open by any operation above, reading the
  // settings included, would raise the number.
  EXPECT_EQ(open_sockets(), before);
  clear_env();
}

TEST(Netplay, DefaultsAndEnvironment) {
  // The shell that starts the tests may have some of these variables set, which would upset the
  // check that an empty environment changes nothing.
  clear_env();
  NetplaySettings s;
  // Filled with a non-zero pattern so that a field the defaults forget shows up: an unwritten
  // reserved_b byte would read 171, not a lucky 0.
  memset(&s, 0xAB, sizeof s);
  netplay_config_defaults(&s);
  EXPECT_EQ(s.enabled, 0u);
  EXPECT_EQ(s.local_slot, 0u);
  EXPECT_EQ(s.slot_count, 2u);
  EXPECT_EQ(s.input_player, -1);
  EXPECT_EQ(s.input_delay, 2u);
  EXPECT_EQ(s.rollback_prediction, 0u);
  EXPECT_EQ(s.rollback_mode, 1u);
  EXPECT_EQ(s.session_id, 1u);
  EXPECT_STREQ(s.bind_address, "0.0.0.0:7777");
  EXPECT_STREQ(s.peer_address, "127.0.0.1:7778");
  EXPECT_EQ(s.transport, 0u);
  EXPECT_EQ(s.reserved_a[0] | s.reserved_a[1], 0u);
  for (uint8_t b : s.reserved_b) EXPECT_EQ(b, 0);
  netplay_config_from_env(&s);  // nothing set: nothing changes
  EXPECT_EQ(s.slot_count, 2u);

  std::string long_bind(80, 'b');
  struct Case {
    const char* var;
    const char* value;
    const char* field;
    // Must hold 4000000000, which is beyond a signed 32-bit range, so the table relies on a 64-bit
    // long.
    long expect;  // numbers
    // Null in a "bind" row selects the truncation check instead of a plain text comparison.
    const char* text;  // texts
  } cases[] = {
      {"SNES_NETPLAY", "1", "enabled", 1, nullptr},       {"SNES_NETPLAY", "yes", "enabled", 1, nullptr},
      {"SNES_NETPLAY", "0", "enabled", 0, nullptr},       {"SNES_NETPLAY", "", "enabled", 0, nullptr},
      {"SNES_NET_SLOT", "1", "local_slot", 1, nullptr},   {"SNES_NET_SLOTS", "4", "slot_count", 4, nullptr},
      {"SNES_NET_INPUT_PLAYER", "3", "input_player", 3, nullptr},
      {"SNES_NET_DELAY", "5", "input_delay", 5, nullptr}, {"SNES_RB_PREDICTION", "7", "rollback_prediction", 7, nullptr},
      {"SNES_NET_MODE", "rollback", "rollback_mode", 1, nullptr}, {"SNES_NET_MODE", "rb", "rollback_mode", 1, nullptr},
      {"SNES_NET_MODE", "lockstep", "rollback_mode", 0, nullptr}, {"SNES_NET_MODE", "RB", "rollback_mode", 0, nullptr},
      {"SNES_NET_SESSION_ID", "4000000000", "session_id", 4000000000L, nullptr},
      // A number that is not the whole value, or does not fit, keeps the default.
      {"SNES_NET_SLOTS", " 3", "slot_count", 2, nullptr}, {"SNES_NET_SLOTS", "+3", "slot_count", 2, nullptr},
      {"SNES_NET_DELAY", "3x", "input_delay", 2, nullptr}, {"SNES_NET_SESSION_ID", "abc", "session_id", 1, nullptr},
      {"SNES_NET_SESSION_ID", "-1", "session_id", 1, nullptr},
      {"SNES_NET_SESSION_ID", "4294967296", "session_id", 1, nullptr},
      {"SNES_NET_INPUT_PLAYER", "abc", "input_player", -1, nullptr},
      {"SNES_NET_INPUT_PLAYER", "2x", "input_player", -1, nullptr},
      {"SNES_NET_TRANSPORT", "ice", "transport", 1, nullptr}, {"SNES_NET_TRANSPORT", "ICE", "transport", 1, nullptr},
      {"SNES_NET_TRANSPORT", "LAN", "transport", 2, nullptr}, {"SNES_NET_TRANSPORT", "tcp", "transport", 0, nullptr},
      {"SNES_NET_TRANSPORT", "Lan", "transport", 0, nullptr},
      {"SNES_NET_BIND", "10.0.0.1:9000", "bind", 0, "10.0.0.1:9000"},
      {"SNES_NET_BIND", long_bind.c_str(), "bind", 0, nullptr},
      {"SNES_NET_PEER", "192.168.1.2:7778", "peer", 0, "192.168.1.2:7778"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "=" + c.value);
    clear_env();
    setenv(c.var, c.value, 1);
    // Defaults come first because the environment only overrides. They also wipe what the previous
    // case left in s, so a rejected value shows as the default: "4294967296" is 2^32, one past the
    // 32-bit maximum, and session_id stays 1.
    netplay_config_defaults(&s);
    netplay_config_from_env(&s);
    std::string f = c.field;
    if (f == "bind") {
      if (c.text) {
        EXPECT_STREQ(s.bind_address, c.text);
      } else {
        EXPECT_EQ(strlen(s.bind_address), 63u);  // cut to 63 and terminated
        EXPECT_EQ(std::string(s.bind_address), long_bind.substr(0, 63));
      }
      continue;
    }
    if (f == "peer") {
      EXPECT_STREQ(s.peer_address, c.text);
      continue;
    }
    // The cast on session_id makes long the common type of the whole chain, so an input_player of
    // -1 stays -1 and can't turn into 4294967295 through an unsigned type. A field name without
    // its own branch falls through to transport.
    long got = f == "enabled"               ? s.enabled
               : f == "local_slot"          ? s.local_slot
               : f == "slot_count"          ? s.slot_count
               : f == "input_player"        ? s.input_player
               : f == "input_delay"         ? s.input_delay
               : f == "rollback_prediction" ? s.rollback_prediction
               : f == "rollback_mode"       ? s.rollback_mode
               : f == "session_id"          ? (long)s.session_id
                                            : s.transport;
    EXPECT_EQ(got, c.expect);
  }
  // The transport keeps an earlier value for an unknown text.
  clear_env();
  netplay_config_defaults(&s);
  // Starts from 2 because the default is 0: the "tcp" row above can't tell a kept value from one
  // reset to 0, while here a reset would show.
  s.transport = 2;
  setenv("SNES_NET_TRANSPORT", "udp", 1);
  netplay_config_from_env(&s);
  EXPECT_EQ(s.transport, 2u);
  // Both calls must accept null; getting past them is the whole check.
  netplay_config_defaults(nullptr);
  netplay_config_from_env(nullptr);
  clear_env();
}

}  // namespace
