// The title's hooks in the host's real main loop, with and without the second
// core: a descriptor whose hooks log each call (and the thread it ran on)
// drives lumenforge_desktop_main in a child over a small ROM, display-paced at
// 120 pictures per second or in the 60 Hz TV mode, with two guest fields per
// shown field: the order of the hooks, the presentations while the worker runs
// and the pads 3 to 8 of its frames.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_test_util.h"
#include "host_av/xvfb_display.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/pacing/presentation_report.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/joypad.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu.h"
#include "support/rom_image.h"

using namespace desktoptest;

namespace {

std::mutex g_log_mutex;
FILE* g_log = nullptr;
std::thread::id g_main;
GameInfo g_info;
void (*g_plain_run_frame)() = nullptr;
void (*g_plain_field_done)() = nullptr;
int g_want_second_core = 0;
int g_second_core_passes = 0;  // when above 0: the title wants the second core for that many passes only
int g_second_core_calls = 0;
bool g_tv = false;
bool g_push_events = false;  // a key press and a mouse motion queued as each batch is posted
int g_before_calls = 0;
bool g_multitap = false;
int g_worker_field_ms = 0;        // each worker field takes this long
bool g_lines_check = false;       // the line copy checks the picture it is given (below)
std::atomic<bool> g_in_field{false};  // the worker is inside a field
uint64_t g_last_before_ns = 0;    // the main thread's last before-fields call
int (*g_plain_before_frame)(uint32_t*) = nullptr;
bool g_beam = false;      // the machine runs under the beam scheduler (fields drawn in field-done)
bool g_hd_check = false;  // a toast on screen; each pass says how the OpenGL presenter drew the last picture

void note(const char* what) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  fprintf(g_log, "%c %s\n", std::this_thread::get_id() == g_main ? 'M' : 'W', what);
  fflush(g_log);
}

void run_frame() {
  note("run");
  const bool worker = std::this_thread::get_id() != g_main;
  g_in_field = worker;
  // A slow worker: the pass after a post finds its job still running.
  if (g_push_events && worker) SDL_Delay(15);
  if (g_worker_field_ms && worker && !g_lines_check) SDL_Delay((uint32_t)g_worker_field_ms);
  // With g_hd_check: whether the worker's field sealed an HD capture (the one
  // the presenter may be drawing from meanwhile).
  HdCapture* capture = g_hd_check && worker && g_snes && g_snes->ppu ? (HdCapture*)g_snes->ppu->hd_capture : nullptr;
  const HdCaptureFrame* completed = hd_capture_completed(capture);
  g_plain_run_frame();
  if (capture && hd_capture_completed(capture) != completed) note("the worker wrote the HD capture");
  // The line-copy check draws the worker's field as it runs (as a title whose
  // fields draw their lines themselves) and takes its time after that: the
  // presentations meanwhile find the frame buffer holding the next field.
  if (g_lines_check && worker) {
    g_plain_field_done();
    SDL_Delay((uint32_t)g_worker_field_ms);
  }
  g_in_field = false;
}
// Each guest frame's pad 3, wherever it runs.
int before_frame(uint32_t* pad) {
  char text[32];
  snprintf(text, sizeof text, "pad3 %04x", machine_get_pad(2));
  note(text);
  return g_plain_before_frame ? g_plain_before_frame(pad) : 1;
}
void field_done() {
  note("done");
  if (g_plain_field_done) g_plain_field_done();
}
void before_fields() {
  note("before");
  g_last_before_ns = SDL_GetTicksNS();
  // The second call of a pass comes just before the next batch is posted.
  if (g_push_events && g_want_second_core && ++g_before_calls % 2 == 0) {
    SDL_Event ev{};
    ev.type = SDL_EVENT_MOUSE_MOTION;
    SDL_PushEvent(&ev);
    ev = SDL_Event{};
    ev.type = SDL_EVENT_KEY_DOWN;
    ev.key.scancode = SDL_SCANCODE_F24;
    ev.key.down = true;
    SDL_PushEvent(&ev);
  }
}
// With g_hd_check: whether the last picture the OpenGL presenter showed was
// redrawn by the HD renderer, and the window read back at the ninth pass.
uint64_t g_gl_frames = 0;
int g_after_calls = 0;
void after_frame(const DesktopFrameTiming*) {
  note("after");
  if (!g_hd_check) return;
  if (++g_after_calls == 1) osd_toast("HD", 60000);
  if (g_after_calls == 9) gl_present_request_screenshot();
  if (g_after_calls == 11) note((std::string("shot ") + screenshot_last_path()).c_str());
  GlPresentInfo info{};
  gl_present_info(&info);
  if (info.frames == g_gl_frames) return;
  g_gl_frames = info.frames;
  note(info.hd_rendered ? "shown hd" : "shown plain");
}
// With g_lines_check the title composes the pipeline's picture itself (one
// colour of its own), and the line copy says whether it was given the field's
// picture as the PPU drew it (the hash picture-ready saw) or another one.
constexpr uint32_t kTitleComposed = 0x00ABCDEFu;
uint32_t g_field_hash = 0;
uint32_t picture_hash(const uint32_t* p, size_t pitch, int w, int h) {
  uint32_t hash = 2166136261u;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) hash = (hash ^ p[(size_t)y * pitch + x]) * 16777619u;
  return hash;
}
int present_hook(uint32_t* target, int pitch, const uint32_t*, int w, int h, float phase) {
  note(phase < 0 ? "compose" : "present");
  if (!(g_lines_check && phase < 0)) return 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) target[(size_t)y * (size_t)(pitch / 4) + x] = kTitleComposed;
  return 1;
}
bool present_lines(uint32_t*, int, const uint32_t* lines, int w, int h, float) {
  note("lines");
  if (g_lines_check)
    note(picture_hash(lines, (size_t)w, w, h) == g_field_hash ? "lines: the field's picture"
                                                               : "lines: another picture");
  // A presentation of the pipeline in the middle of a worker's batch, well
  // after the post (the one right after it does not count): the wait for the
  // next field presents while the worker runs.
  if (g_in_field && SDL_GetTicksNS() - g_last_before_ns > 4000000) note("present beside the worker");
  return false;
}
double display_rate(double) { return g_tv ? 0 : 120; }
void screen_setup() { desktop_set_tv_mode(g_tv); }
// The overlay's end report: whether the worker was joined (its statistics
// printed) before it.
bool g_overlay = false;
void overlay_report(const void* report) {
  if (static_cast<const PresentationReport*>(report)->kind != PRESENTATION_LOOP_END) return;
  fflush(stderr);
  note(read_text("err.log").find("[second-core] jobs=") != std::string::npos ? "end report, worker joined"
                                                                              : "end report, worker not joined");
}
int second_core_wanted() {
  return g_want_second_core && (g_second_core_passes == 0 || ++g_second_core_calls <= g_second_core_passes);
}
void guest_thread_start(int role) { note(role == 1 ? "thread 1" : "thread 0"); }
int two_fields() { return 2; }
bool g_provider = false;  // the title gives its own presentation surface
uint32_t g_surface[16 * 16];
int provide(const uint32_t*, int, int, int, int, DesktopPresentSurface* out) {
  note("provider");
  *out = DesktopPresentSurface{g_surface, 16 * 4, 16, 16};
  return 1;
}
bool g_picture_hooks = false;  // the title also has the picture and geometry hooks
void window_size(int, int, int*, int*) { note("geometry"); }
void before_picture(uint32_t) { note("before-picture"); }
void picture_ready(const uint32_t* frame_buffer, uint32_t) {
  if (g_picture_hooks) note("picture-ready");
  if (g_lines_check) {
    g_field_hash = picture_hash(frame_buffer, 256, 256, 224);
    note(("field " + std::to_string(g_field_hash)).c_str());
  }
}

struct Event {
  char thread;
  std::string what;
};

std::vector<Event> run_host(const TempDir& dir, const std::string& rom, int second_core, bool tv = false,
                            bool push_events = false, const std::string& config_text = "",
                            const std::vector<std::pair<std::string, std::string>>& env = {},
                            std::vector<std::string> extra = {}) {
  const std::string log = dir.file("hooks.log");
  if (!config_text.empty()) write_text(dir.file("c.ini"), config_text);
  const int status = run_headless_child(dir.path(), [&] {
    if (!freopen(dir.file("out.log").c_str(), "w", stdout) || !freopen(dir.file("err.log").c_str(), "w", stderr))
      return 96;
    g_push_events = push_events;
    if (g_multitap) joypad_apply_multitap_setting("port2");
    // What the program keeps beside itself (rom.cfg) stays in the test's folder.
    app_set_executable_path_override(dir.file("prog").c_str());
    g_log = fopen(log.c_str(), "w");
    g_main = std::this_thread::get_id();
    g_want_second_core = second_core;
    g_tv = tv;
    g_info = g_beam ? *beam_game_info_build("pipetest", nullptr) : *frame_driver_game_info("pipetest");
    g_plain_run_frame = g_info.run_frame;
    g_plain_field_done = g_info.on_field_done;
    g_info.run_frame = run_frame;
    g_info.on_field_done = field_done;
    g_plain_before_frame = g_info.before_frame;
    g_info.before_frame = before_frame;
    static DesktopDescriptor d{};
    d.display_name = "Pipeline Test";
    d.player_count = 4;
    d.game_info = &g_info;
    d.before_fields = before_fields;
    d.after_frame = after_frame;
    d.present_hook = present_hook;
    d.present_lines_hook = reinterpret_cast<void*>(present_lines);
    d.display_rate_check = display_rate;
    d.second_core_wanted = second_core_wanted;
    d.guest_thread_start = guest_thread_start;
    d.fields_per_picture = two_fields;
    d.on_screen_setup = screen_setup;
    if (g_provider) d.picture_provider = provide;
    if (g_picture_hooks) {
      d.on_window_size = window_size;
      d.before_picture = before_picture;
    }
    if (g_picture_hooks || g_lines_check) d.picture_ready = picture_ready;
    if (g_overlay) d.overlay_report = overlay_report;
    std::string config = dir.file("c.ini");
    std::vector<std::string> args = {"prog", "--no-launcher", "--config", config, "--exit-at-frame", "12"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(rom);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return lumenforge_desktop_main(&d, int(args.size()), argv.data());
  }, env);
  EXPECT_EQ(status, 0) << read_text(dir.file("err.log"));
  std::vector<Event> events;
  std::istringstream in(read_text(log));
  std::string line;
  while (std::getline(in, line))
    if (line.size() > 2) events.push_back({line[0], line.substr(2)});
  return events;
}

std::string main_thread_sequence(const std::vector<Event>& events) {
  std::string s;
  for (const Event& e : events)
    if (e.thread == 'M' && e.what.compare(0, 5, "lines") && e.what.compare(0, 7, "present") &&
        e.what.compare(0, 4, "pad3") && e.what.compare(0, 6, "field "))
      s += e.what + ",";
  return s;
}

std::string busy_rom(const TempDir& dir) {
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 64 * 1024);
  img.put(0x8000, {0x78, 0x18, 0xFB, 0xE6, 0x10, 0x80, 0xFC});  // SEI CLC XCE; INC $10; BRA
  img.set_reset(0x8000);
  img.finish();
  const std::string rom = dir.file("busy.sfc");
  write_text(rom, std::string(img.data.begin(), img.data.end()));
  return rom;
}

TEST(SecondCoreLoop, TitleHookOrderWithAndWithoutTheSecondCore) {
  TempDir dir;
  const std::string rom = busy_rom(dir);

  // Inline: each pass calls before-fields once, runs its two fields on the main
  // thread, then after-frame and field-done once, then presents.
  std::vector<Event> inline_run = run_host(dir, rom, 0);
  std::string want_inline;
  for (int pass = 0; pass < 12; pass++) want_inline += "before,run,run,after,done,";
  EXPECT_EQ(main_thread_sequence(inline_run), want_inline);
  for (const Event& e : inline_run) EXPECT_EQ(e.thread, 'M') << e.what;

  // Second core: the first pass runs inline (no job yet) and starts the worker
  // (the main thread pins itself first); from then on each batch runs on the
  // worker, and each pass finishes the batch that ran (after-frame, then
  // field-done), composes its picture with the phase -1, calls before-fields a
  // second time and posts the next batch. The last pass posts nothing.
  // The same with the display pacing the loop and in the 60 Hz TV mode.
  std::string want = "before,run,run,after,done,compose,before,thread 0,";
  for (int pass = 1; pass < 11; pass++) want += "before,after,done,compose,before,";
  want += "before,after,done,compose,";
  EXPECT_EQ(main_thread_sequence(run_host(dir, rom, 1, true)), want) << "TV mode";
  std::vector<Event> piped = run_host(dir, rom, 1);
  EXPECT_EQ(main_thread_sequence(piped), want);
  int worker_starts = 0, main_runs = 0, runs_since_done = 0, batches = 0, lines = 0;
  bool thread0_seen = false;
  for (const Event& e : piped) {
    if (e.what == "thread 0") thread0_seen = true;
    if (e.what == "thread 1") {
      EXPECT_EQ(e.thread, 'W');
      EXPECT_TRUE(thread0_seen) << "the main thread pins itself before the worker starts";
      worker_starts++;
    }
    if (e.what == "lines") lines++;
    if (e.what == "run") {
      main_runs += e.thread == 'M';
      runs_since_done++;
    }
    if (e.what == "done") {
      // A batch's field-done comes after both of its fields and before the
      // next batch starts.
      EXPECT_EQ(runs_since_done, 2) << "batch " << batches;
      runs_since_done = 0;
      batches++;
    }
  }
  EXPECT_EQ(worker_starts, 1);
  EXPECT_EQ(main_runs, 2) << "only the first batch runs on the main thread";
  EXPECT_EQ(batches, 12);
  EXPECT_EQ(runs_since_done, 0) << "no batch is left without its field-done";
  EXPECT_GE(lines, 1) << "the composed pictures go through the line-copy hook";

  // A key press queued while the worker still runs its batch waits for the
  // next pass (after the join); the motion beside it would not have. Each
  // batch is still finished once, in order.
  EXPECT_EQ(main_thread_sequence(run_host(dir, rom, 1, false, true)), want) << "events beside the worker";
  // The second core's and the batch's diagnostics are on standard error.
  const std::string out = read_text(dir.file("err.log"));
  EXPECT_NE(out.find("[ff] 2 guest fields per shown field"), std::string::npos) << out;
  EXPECT_EQ(read_text(dir.file("out.log")).find("[second-core]"), std::string::npos);
  EXPECT_NE(out.find("[second-core] early joins for event type 0x300: "), std::string::npos) << out;
  // The line for the types not counted apart is left out when none joined early.
  EXPECT_EQ(out.find("[second-core] early joins for other event types"), std::string::npos) << out;
  const std::string deferred = "[second-core] event passes deferred until the guest was idle: ";
  const size_t at = out.find(deferred);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GE(atoi(out.c_str() + at + deferred.size()), 1) << out;
  EXPECT_EQ(out.find("early joins for event type 0x400"), std::string::npos) << "mouse motion can wait: " << out;
}

// The title stops wanting the second core while the worker holds a finished
// batch: that pass takes the batch as its own (its after-frame and field-done
// run before any further field), and every pass after it runs its fields on
// the main thread.
TEST(SecondCoreLoop, ABatchFinishedAfterTheSecondCoreTurnsOffIsFinishedThenFieldsRunHere) {
  TempDir dir;
  const std::string rom = busy_rom(dir);
  g_second_core_passes = 4;
  g_second_core_calls = 0;
  const std::vector<Event> events = run_host(dir, rom, 1);
  g_second_core_passes = 0;
  std::string want = "before,run,run,after,done,compose,before,thread 0,";
  for (int pass = 1; pass < 4; pass++) want += "before,after,done,compose,before,";
  want += "before,after,done,";  // the worker's last batch
  for (int pass = 5; pass < 12; pass++) want += "before,run,run,after,done,";
  EXPECT_EQ(main_thread_sequence(events), want);
  int worker_runs = 0;
  for (const Event& e : events) worker_runs += e.thread == 'W' && e.what == "run";
  EXPECT_EQ(worker_runs, 8) << "four batches of two fields ran on the worker";
}

// With the OpenGL presenter and high-resolution mode 7 on (the host's HD
// capture attached to the PPU), the title is still asked for the second core
// and its batches run on the worker, in the same order as with SDL's renderer.
TEST(SecondCoreLoop, HighResolutionMode7WithOpenGlStillRunsTheBatchesOnTheWorker) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  TempDir dir;
  const std::string rom = busy_rom(dir);
  const std::vector<Event> events =
      run_host(dir, rom, 1, false, false, "[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 1\n",
               {{"SDL_VIDEODRIVER", "x11"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
  const std::string err = read_text(dir.file("err.log"));
  ASSERT_NE(err.find("renderer initialized: opengl"), std::string::npos) << err;
  std::string want = "before,run,run,after,done,compose,before,thread 0,";
  for (int pass = 1; pass < 11; pass++) want += "before,after,done,compose,before,";
  want += "before,after,done,compose,";
  EXPECT_EQ(main_thread_sequence(events), want);
  int worker_runs = 0;
  for (const Event& e : events) worker_runs += e.thread == 'W' && e.what == "run";
  EXPECT_EQ(worker_runs, 22) << "eleven batches of two fields ran on the worker";
}

// A mode 7 field (BG1 on, the identity matrix, a red backdrop) for the HD
// renderer: the worker's fields only advance the PPU's state and the field is
// drawn (and captured) in field-done, on the main thread after the join.
std::string mode7_rom(const TempDir& dir) {
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 64 * 1024);
  img.put(0x8000, {0x78, 0x18, 0xFB,                    // SEI CLC XCE
                   0xA9, 0x07, 0x8D, 0x05, 0x21,        // BGMODE 7
                   0xA9, 0x01, 0x8D, 0x2C, 0x21,        // TM: BG1
                   0x9C, 0x1B, 0x21, 0x8D, 0x1B, 0x21,  // M7A = $0100
                   0x9C, 0x1E, 0x21, 0x8D, 0x1E, 0x21,  // M7D = $0100
                   0x9C, 0x21, 0x21, 0xA9, 0x1F, 0x8D, 0x22, 0x21, 0x9C, 0x22, 0x21,  // colour 0: red
                   0xA9, 0x0F, 0x8D, 0x00, 0x21,        // screen on
                   0xE6, 0x10, 0x80, 0xFC});            // INC $10; BRA
  img.set_reset(0x8000);
  img.finish();
  const std::string rom = dir.file("mode7.sfc");
  write_text(rom, std::string(img.data.begin(), img.data.end()));
  return rom;
}

// High-resolution mode 7 with the OpenGL presenter: the pictures the second
// core presents are redrawn by the HD renderer from the field's capture, with
// the on-screen display over them, as the pictures presented at once are; the
// window read back is the same either way. This holds under either runner: the beam
// scheduler replays the field in field-done, and the frame driver (the runner
// of a registered variant) draws its lines in field-done too, so neither has
// the worker write the HD capture while the presenter draws from it.
TEST(SecondCoreLoop, HighResolutionMode7PicturesAreRedrawnWithTheSecondCoreAsWithout) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  TempDir dir;
  const std::string rom = mode7_rom(dir);
  g_hd_check = true;
  for (bool beam : {true, false}) {
    g_beam = beam;
    std::string shots[2];
    for (int second_core : {0, 1}) {
      SCOPED_TRACE(std::string(beam ? "beam scheduler" : "frame driver") + (second_core ? ", second core" : ", inline"));
      const std::vector<Event> events =
          run_host(dir, rom, second_core, false, false, "[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 1\n",
                   {{"SDL_VIDEODRIVER", "x11"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
      const std::string err = read_text(dir.file("err.log"));
      ASSERT_NE(err.find("renderer initialized: opengl"), std::string::npos) << err;
      int hd = 0, plain = 0, worker_runs = 0, worker_captures = 0;
      std::string shot;
      for (const Event& e : events) {
        worker_captures += e.what == "the worker wrote the HD capture";
        hd += e.what == "shown hd";
        plain += e.what == "shown plain";
        worker_runs += e.thread == 'W' && e.what == "run";
        if (e.what.compare(0, 5, "shot ") == 0) shot = e.what.substr(5);
      }
      EXPECT_EQ(worker_runs, second_core ? 22 : 0);
      EXPECT_EQ(worker_captures, 0);
      EXPECT_GE(hd, 8);
      EXPECT_EQ(plain, 0) << "every picture of the mode 7 field is the HD renderer's";
      ASSERT_FALSE(shot.empty());
      shots[second_core] = read_text(shot[0] == '/' ? shot : dir.file(shot));
      ASSERT_FALSE(shots[second_core].empty()) << shot;
    }
    EXPECT_TRUE(shots[0] == shots[1]) << "the second core's window differs from the one presented at once";
  }
  g_beam = g_hd_check = false;
}

// A title with the picture hooks: the picture's geometry is set up again on
// the first pass (the presenter runs by then) and at each hand-off, and the
// field is finished between before-picture and picture-ready. With run-ahead
// the shown frame's picture is handed over inside its run, before the machine
// is rolled back (so ahead of the after-frame hook), and only once.
TEST(SecondCoreLoop, PictureHandOffOrderAndRunAhead) {
  TempDir dir;
  const std::string rom = busy_rom(dir);
  g_picture_hooks = true;
  const std::string handoff = "geometry,before-picture,done,picture-ready,";
  std::string want = "geometry,geometry,";  // start-up, then the first pass
  for (int pass = 0; pass < 12; pass++) want += "before,run,run,after," + handoff;
  EXPECT_EQ(main_thread_sequence(run_host(dir, rom, 0)), want);

  const std::string seq = main_thread_sequence(run_host(dir, rom, 0, false, false, "[General]\nRunAhead = 1\n"));
  const std::string err = read_text(dir.file("err.log"));
  ASSERT_EQ(err.find("[runahead] no snapshot buffer"), std::string::npos) << err;
  size_t passes = 0;
  for (size_t at = seq.find(handoff + "after,"); at != std::string::npos; at = seq.find(handoff + "after,", at + 1))
    passes++;
  EXPECT_EQ(passes, 12u) << seq;
  size_t dones = 0;
  for (size_t at = seq.find("done,"); at != std::string::npos; at = seq.find("done,", at + 1)) dones++;
  EXPECT_EQ(dones, 24u) << "a hidden frame and the shown one per pass: " << seq;
  g_picture_hooks = false;
}

// A title that gives its own presentation surface has it shown with the
// second core as without: every pass's picture is the title's, and the host
// composes none.
TEST(SecondCoreLoop, TheTitlesOwnSurfaceIsShownWithTheSecondCore) {
  TempDir dir;
  const std::string rom = busy_rom(dir);
  g_provider = true;
  for (int second_core : {0, 1}) {
    SCOPED_TRACE(second_core);
    int provided = 0, composed = 0;
    for (const Event& e : run_host(dir, rom, second_core)) {
      provided += e.thread == 'M' && e.what == "provider";
      composed += e.what == "compose" || e.what == "present";
    }
    EXPECT_GE(provided, 12);
    EXPECT_EQ(composed, 0);
  }
  g_provider = false;
}

// The second core's pictures go through the same presentation steps as the
// pictures presented at once: frame blending, the present log and its
// pictures, and SCREENSHOT. The ROM's backdrop turns red, green, blue, red ...
// field by field, so that every shown picture (two fields apart) is another
// pure colour and a blended one mixes two of them.
struct Ppm {
  int w = 0, h = 0;
  std::string rgb;
};
Ppm read_ppm(const std::string& path) {
  Ppm p;
  const std::string text = read_text(path);
  int maxval = 0, used = 0;
  if (sscanf(text.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxval, &used) != 3 || p.w <= 0 || p.h <= 0) return Ppm{};
  p.rgb = text.substr((size_t)used + 1);
  if (p.rgb.size() < (size_t)p.w * p.h * 3) return Ppm{};
  return p;
}
int lit_channels(const Ppm& p, int x, int y) {
  int n = 0;
  for (int c = 0; c < 3; c++) n += (uint8_t)p.rgb[((size_t)y * p.w + x) * 3 + c] != 0;
  return n;
}

std::string colours_rom(const TempDir& dir) {
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 64 * 1024);
  // SEI CLC XCE; LDA #$0F: STA $2100; LDA #$80: STA $4200; INC $10; BRA
  img.put(0x8000, {0x78, 0x18, 0xFB, 0xA9, 0x0F, 0x8D, 0x00, 0x21, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0xE6, 0x10, 0x80, 0xFC});
  // NMI: PHA PHX; LDX $11: INX: CPX #3: BNE +2: LDX #0: STX $11; STZ $2121;
  // LDA $9000,X: STA $2122; LDA $9010,X: STA $2122; PLX PLA RTI
  img.put(0x8100, {0x48, 0xDA, 0xA6, 0x11, 0xE8, 0xE0, 0x03, 0xD0, 0x02, 0xA2, 0x00, 0x86, 0x11, 0x9C, 0x21, 0x21,
                   0xBD, 0x00, 0x90, 0x8D, 0x22, 0x21, 0xBD, 0x10, 0x90, 0x8D, 0x22, 0x21, 0xFA, 0x68, 0x40});
  img.put(0x9000, {0x1F, 0xE0, 0x00});  // red, green, blue (BGR555 low bytes)
  img.put(0x9010, {0x00, 0x03, 0x7C});
  img.set_reset(0x8000);
  img.set_nmi(0x8100, 0x8100);
  img.finish();
  const std::string rom = dir.file("colours.sfc");
  write_text(rom, std::string(img.data.begin(), img.data.end()));
  return rom;
}

TEST(SecondCoreLoop, ItsPicturesAreBlendedLoggedAndShotLikeTheOthers) {
  TempDir dir;
  const std::string rom = colours_rom(dir);

  struct Case {
    int second_core;
    int blend;
  };
  for (const Case c : {Case{1, 0}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE("second core " + std::to_string(c.second_core) + ", FrameBlend " + std::to_string(c.blend));
    TempDir shots;
    const std::string shot = dir.file("shot.ppm");
    std::remove(shot.c_str());
    run_host(dir, rom, c.second_core, false, false, "[Graphics]\nFrameBlend=" + std::to_string(c.blend) + "\n",
             {{"LUMENFORGE_SCREENSHOT_DIR", shots.path()},
              {"LUMENFORGE_SCREENSHOT", shot},
              {"LUMENFORGE_SCREENSHOT_FRAME", "8"}});
    // One log line and one picture per composition, the second core's with
    // the alpha -1.
    std::istringstream log(read_text(shots.file("presents.csv")));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, "present,frame,alpha,crc32,luma");
    int presents = 0, new_fields = 0, blended = 0;
    unsigned previous_frame = 0;
    while (std::getline(log, line)) {
      unsigned n = 0, frame = 0;
      double alpha = 0;
      ASSERT_EQ(sscanf(line.c_str(), "%u,%u,%lf", &n, &frame, &alpha), 3) << line;
      EXPECT_EQ(n, (unsigned)presents);
      if (c.second_core) {
        EXPECT_EQ(alpha, -1.0) << line;
      }
      char name[32];
      snprintf(name, sizeof name, "present_%06u.ppm", n);
      const Ppm p = read_ppm(shots.file(name));
      ASSERT_EQ(p.w, 256) << name;
      // Each picture of a new field but the first mixes two colours when
      // blended (a field shown again is blended with itself); unblended it is
      // one pure colour.
      const int lit = lit_channels(p, 128, 112);
      if (presents > 0 && frame != previous_frame) {
        new_fields++;
        blended += lit == 2;
      }
      if (!c.blend) {
        EXPECT_EQ(lit, 1) << name;
      }
      previous_frame = frame;
      presents++;
    }
    EXPECT_GE(presents, 10);
    if (c.blend) {
      EXPECT_EQ(blended, new_fields);
    }
    const Ppm s = read_ppm(shot);
    EXPECT_EQ(s.w, 256) << "SCREENSHOT at frame 8";
    EXPECT_EQ(s.h, 224);
  }
}

// The title's line copy in the second core's presentation is given the
// field's own picture as the PPU drew it: not the host's composition of it
// (here the title's own colour, with the on-screen display over it), and not
// the frame buffer that the worker's next batch is drawing into meanwhile
// (every field of this ROM has another colour).
TEST(SecondCoreLoop, TheLineCopyIsGivenTheFieldsOwnPicture) {
  TempDir dir;
  const std::string rom = colours_rom(dir);
  g_lines_check = true;
  g_worker_field_ms = 6;
  const std::vector<Event> events = run_host(dir, rom, 1);
  g_lines_check = false;
  g_worker_field_ms = 0;
  int own = 0, other = 0;
  std::set<std::string> fields;
  for (const Event& e : events) {
    own += e.what == "lines: the field's picture";
    other += e.what == "lines: another picture";
    if (e.what.compare(0, 6, "field ") == 0) fields.insert(e.what);
  }
  EXPECT_GE(own, 10);
  EXPECT_EQ(other, 0);
  EXPECT_GE(fields.size(), 3u) << "the shown fields differ";
}

// At 120 pictures per second with two fields per shown field, a batch that
// takes 12 ms on the worker leaves the loop waiting for the next field while it
// runs: the wait presents the composed picture again meanwhile and joins the
// batch only when the field is due. Every presentation adds its own
// frame-timing row: those of the wait repeat the frame shown before.
TEST(SecondCoreLoop, TheWaitPresentsWhileTheWorkerRuns) {
  TempDir dir;
  const std::string rom = busy_rom(dir);
  g_worker_field_ms = 6;
  std::vector<Event> events = run_host(dir, rom, 1, false, false, "", {{"LUMENFORGE_FRAME_TIMING", dir.file("t.csv")}});
  g_worker_field_ms = 0;
  int beside = 0, presented = 0;
  std::string seen;
  for (const Event& e : events) {
    beside += e.thread == 'M' && e.what == "present beside the worker";
    presented += e.thread == 'M' && e.what == "lines";
    seen += std::string(1, e.thread) + " " + e.what + "\n";
  }
  EXPECT_GE(beside, 1) << seen;
  std::istringstream csv(read_text(dir.file("t.csv")));
  std::string row;
  std::getline(csv, row);  // the header
  int rows = 0, frames = 0;
  long last = -1;
  while (std::getline(csv, row)) {
    rows++;
    const long frame = atol(row.c_str());
    frames += frame != last;
    last = frame;
  }
  EXPECT_EQ(rows, presented) << seen;
  EXPECT_GE(rows, frames + beside) << seen;
  EXPECT_LE(frames, 12);
}

// Pads 3 to 8 are written for the worker's batch as it is posted: a multitap
// pad's input-script press on frames 3 and 4 reaches the fields of those
// frames (two a frame, the first batch on the main thread), not a frame late.
TEST(SecondCoreLoop, TheWorkersFramesGetPads3To8OfTheirFrame) {
  TempDir dir;
  const std::string rom = busy_rom(dir);
  write_text(dir.file("input.txt"), "3 3:A\n5 3:-\n");
  g_multitap = true;  // a multitap on port 2 (the switch's environment value is read once a process)
  std::vector<Event> events = run_host(dir, rom, 1, false, false, "", {}, {"--input-script", dir.file("input.txt")});
  g_multitap = false;
  std::vector<unsigned> pad3;
  for (const Event& e : events)
    if (e.what.compare(0, 5, "pad3 ") == 0) pad3.push_back((unsigned)strtoul(e.what.c_str() + 5, nullptr, 16));
  ASSERT_GE(pad3.size(), 20u);
  for (size_t i = 0; i < 20; i++) EXPECT_EQ(pad3[i], i / 2 == 2 || i / 2 == 3 ? 0x100u : 0u) << "field " << i;
}

}  // namespace

// The overlay's end report comes after the guest worker is joined and stopped.
TEST(SecondCoreLoop, TheOverlaysEndReportFollowsTheWorkersJoin) {
  TempDir dir;
  const std::string rom = busy_rom(dir);
  g_overlay = true;
  const std::vector<Event> events = run_host(dir, rom, 1);
  g_overlay = false;
  std::vector<std::string> ends;
  for (const Event& e : events)
    if (e.what.compare(0, 10, "end report") == 0) ends.push_back(e.what);
  EXPECT_EQ(ends, std::vector<std::string>{"end report, worker joined"});
}
