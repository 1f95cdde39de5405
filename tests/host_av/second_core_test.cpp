// The second core: fields run by the guest worker give the same pictures and
// the same sound as fields run inline; the job statistics, the early-join
// table and the choice of guest fields per shown field.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/app/second_core.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/worker_events.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/picture_stats.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "support/rom_image.h"
#include "support/testdata.h"

namespace {

struct Trace {
  std::vector<uint32_t> pictures;  // CRC-32 of each frame's picture
  std::vector<int16_t> sound;      // every stereo frame the S-DSP wrote
  // The worker's jobs: instructions interpreted and replayed, summed, and the
  // steps the replay's counters saw over the run.
  uint64_t interpreted = 0, replayed = 0, steps = 0;
};

// The frame driver's picture of the last field.
uint32_t picture_crc() {
  int w, h, pitch;
  const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
  return crc32_buffer(pic, (size_t)pitch * (size_t)h * 4);
}

// One field as the host runs it: the frame and the record's field pass.
void run_field(uint32_t pad) { frame_driver_run_frames(1, pad); }

void drain_sound(Trace* t) {
  machine_lock();
  Dsp* d = g_snes->apu->dsp;
  uint32_t n = dsp_ring_available(d);
  for (uint32_t i = 0; i < n; i++) {
    int16_t l, r;
    dsp_ring_peek(d, i, &l, &r);
    t->sound.push_back(l);
    t->sound.push_back(r);
  }
  dsp_ring_consume(d, n);
  machine_unlock();
}

bool boot(const std::vector<uint8_t>& rom) {
  return frame_driver_machine_create(rom.data(), rom.size(), "test") != nullptr;
}

uint32_t pad_for(int frame) { return (frame / 40) % 2 ? 0x0010u : 0x0100u; }  // Up, then A, in turns

Trace run_inline(const std::vector<uint8_t>& rom, int frames) {
  Trace t;
  EXPECT_TRUE(boot(rom));
  for (int f = 0; f < frames; f++) {
    run_field(pad_for(f));
    t.pictures.push_back(picture_crc());
    drain_sound(&t);
  }
  return t;
}

Trace run_worker(const std::vector<uint8_t>& rom, int frames) {
  Trace t;
  EXPECT_TRUE(boot(rom));
  second_core_set_field_runner(run_field);
  EXPECT_TRUE(second_core_start());
  uint64_t steps0[4], steps1[4];
  interp_idle_replay_stats(steps0);
  for (int f = 0; f < frames; f++) {
    EXPECT_TRUE(guest_job_post(pad_for(f), 1, false));
    guest_job_join();
    EXPECT_EQ(guest_job_state(), 2);
    guest_job_set_state(0);
    t.interpreted += guest_job_stats()->last_interpreted;
    t.replayed += guest_job_stats()->last_replayed;
    t.pictures.push_back(picture_crc());
    drain_sound(&t);
  }
  second_core_stop();
  second_core_set_field_runner(nullptr);
  interp_idle_replay_stats(steps1);
  t.steps = steps1[3] - steps0[3];
  return t;
}

std::vector<uint8_t> busy_rom() {
  testsupport::RomImage image(testsupport::RomLayout::LoRom, 128 * 1024);
  // SEI CLC XCE; loop: INC $10; BRA loop (the CPU never idles, the APU gets its full time)
  image.put(0x8000, {0x78, 0x18, 0xFB, 0xE6, 0x10, 0x80, 0xFC});
  image.set_reset(0x8000);
  image.finish();
  return image.data;
}

std::vector<uint8_t> file_rom(const char* rel) {
  std::string bytes;
  EXPECT_TRUE(testsupport::read_file(std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/" + rel, &bytes))
      << rel;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(SecondCore, WorkerFieldsEqualInlineFieldsOver600Frames) {
  ASSERT_TRUE(SDL_Init(0)) << SDL_GetError();
  ASSERT_TRUE(machine_mutex_create());
  struct Case {
    const char* name;
    std::vector<uint8_t> rom;
    size_t min_distinct_pictures;
  } cases[] = {
      {"mode 7 rotation", file_rom("PPU/Mode7/RotZoom/RotZoom.sfc"), 50},
      {"busy CPU, sound every frame", busy_rom(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.rom.empty());
    Trace a = run_inline(c.rom, 600);
    Trace b = run_worker(c.rom, 600);
    ASSERT_EQ(a.pictures.size(), b.pictures.size());
    for (size_t i = 0; i < a.pictures.size(); i++) ASSERT_EQ(a.pictures[i], b.pictures[i]) << "frame " << i + 1;
    ASSERT_EQ(a.sound.size(), b.sound.size());
    EXPECT_TRUE(a.sound == b.sound);
    EXPECT_GT(a.sound.size(), 1000u);
    std::vector<uint32_t> distinct = a.pictures;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_GE(distinct.size(), c.min_distinct_pictures) << "the pictures hardly change: the comparison would prove little";
    // Each job tells its interpreted and replayed instructions apart; together
    // they are every step the jobs ran. The mode 7 demo waits in replayed loops.
    EXPECT_EQ(b.interpreted + b.replayed, b.steps);
    if (std::string(c.name) == "mode 7 rotation") EXPECT_GT(b.replayed, b.interpreted);
    guest_job_stats_reset();
  }
  machine_destroy();
}

TEST(SecondCore, JobStatisticsAndSlowJobLines) {
  guest_job_stats_reset();
  testing::internal::CaptureStderr();
  guest_job_record(0.013, 1234, 5);
  guest_job_record(0.009, 0, 0);
  guest_job_record(0.030, 0, 0);
  std::string out = testing::internal::GetCapturedStderr();
  const GuestJobStats* s = guest_job_stats();
  EXPECT_EQ(s->jobs, 3u);
  EXPECT_EQ(s->over_8ms, 3u);
  EXPECT_EQ(s->over_12ms, 2u);
  EXPECT_EQ(s->over_16ms, 1u);
  EXPECT_EQ(s->over_25ms, 1u);
  EXPECT_DOUBLE_EQ(s->max_seconds, 0.030);
  EXPECT_NE(out.find("[second-core] slow job 1: 13.00 ms, interpreted 1234, replayed 5\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("slow job 2"), std::string::npos);
  EXPECT_NE(out.find("slow job 3: 30.00 ms"), std::string::npos);
  // At most 80 slow-job lines in a run.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; i++) guest_job_record(0.02, 0, 0);
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s->slow_messages, 80u);
  EXPECT_NE(out.find("slow job 81:"), std::string::npos);  // jobs 1 and 3 printed earlier
  EXPECT_EQ(out.find("slow job 82:"), std::string::npos);
  guest_job_stats_reset();
}

TEST(SecondCore, EarlyJoinTypesKeepEightAndCountTheRest) {
  guest_job_stats_reset();
  for (int t = 0; t < 10; t++) guest_early_join_note(0x300 + t);
  guest_early_join_note(0x300);
  const EarlyJoinTypes& e = guest_job_stats()->early;
  EXPECT_EQ(e.type[0], 0x300u);
  EXPECT_EQ(e.count[0], 2u);
  EXPECT_EQ(e.type[7], 0x307u);
  EXPECT_EQ(e.count[7], 1u);
  EXPECT_EQ(e.other, 2u);
  guest_job_stats_reset();
}

// Which queued events a running worker job lets wait: motion and status
// events, axes of devices the host does not read, and trigger moves that stay
// on one side of the digital threshold (16,000 up, below 12,000 down).
TEST(SecondCore, EventsThatCanWaitForTheWorker) {
  gamepads_reset();
  PadSlot* pad = pad_slot(0);
  pad->device = 41;
  pad->raw = 0;
  PadSlot* raw = pad_slot(1);
  raw->device = 42;
  raw->raw = 1;
  // An axis motion of a gamepad (or, with joystick set, of a raw joystick).
  auto axis_event = [](bool joystick, int which, int axis, int value) {
    SDL_Event e{};
    if (joystick) {
      e.type = SDL_EVENT_JOYSTICK_AXIS_MOTION;
      e.jaxis.which = (SDL_JoystickID)which;
      e.jaxis.axis = (Uint8)axis;
      e.jaxis.value = (Sint16)value;
    } else {
      e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
      e.gaxis.which = (SDL_JoystickID)which;
      e.gaxis.axis = (Uint8)axis;
      e.gaxis.value = (Sint16)value;
    }
    return e;
  };
  auto gaxis = [&](int which, int axis, int value) { return axis_event(false, which, axis, value); };
  auto jaxis = [&](int which, int axis, int value) { return axis_event(true, which, axis, value); };
  auto of_type = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
  };
  struct Case {
    const char* what;
    SDL_Event event;
    uint32_t buttons;  // the pad slot's held bits while the event is judged
    bool can_wait;
  };
  const Case cases[] = {
      {"mouse motion", of_type(SDL_EVENT_MOUSE_MOTION), 0, true},
      {"hat motion", of_type(SDL_EVENT_JOYSTICK_HAT_MOTION), 0, true},
      {"pen axis", of_type(SDL_EVENT_PEN_AXIS), 0, true},
      {"clipboard", of_type(SDL_EVENT_CLIPBOARD_UPDATE), 0, true},
      {"key down", of_type(SDL_EVENT_KEY_DOWN), 0, false},
      {"quit", of_type(SDL_EVENT_QUIT), 0, false},
      {"gamepad button", of_type(SDL_EVENT_GAMEPAD_BUTTON_DOWN), 0, false},
      {"stick of a pad", gaxis(41, 0, 30000), 0, true},
      {"axis of an unknown pad", gaxis(99, 4, 30000), 0, true},
      {"left trigger pressed", gaxis(41, 4, 16000), 0, false},
      {"left trigger below the press", gaxis(41, 4, 15999), 0, true},
      {"left trigger released", gaxis(41, 4, 11999), 1u << 15, false},
      {"left trigger still held", gaxis(41, 4, 12000), 1u << 15, true},
      {"right trigger pressed", gaxis(41, 5, 20000), 0, false},
      {"right trigger, left held", gaxis(41, 5, 20000), 1u << 15, false},
      {"right trigger held", gaxis(41, 5, 20000), 1u << 16, true},
      {"joystick axis of a gamepad slot", jaxis(41, 4, 30000), 0, true},
      {"joystick trigger of a raw slot", jaxis(42, 4, 30000), 0, false},
      {"joystick stick of a raw slot", jaxis(42, 1, 30000), 0, true},
  };
  for (const Case& c : cases) {
    pad->buttons = raw->buttons = c.buttons;
    EXPECT_EQ(worker_event_ignorable(c.event), c.can_wait) << c.what;
  }
  // The first event that cannot wait names the pass's early join; a full peek
  // counts as one of its own type.
  pad->buttons = 0;
  SDL_Event queue[kWorkerEventsPeek];
  for (SDL_Event& e : queue) e = of_type(SDL_EVENT_MOUSE_MOTION);
  EXPECT_EQ(worker_events_significant_type(queue, 3), -1);
  queue[1] = of_type(SDL_EVENT_KEY_UP);
  queue[2] = of_type(SDL_EVENT_KEY_DOWN);
  EXPECT_EQ(worker_events_significant_type(queue, 3), (int)SDL_EVENT_KEY_UP);
  EXPECT_EQ(worker_events_significant_type(queue, kWorkerEventsPeek), kWorkerEventsFullType);
  gamepads_reset();
}

int g_hook_value = 1;
int fields_hook() { return g_hook_value; }

TEST(SecondCore, FieldsPerShownField) {
  static DesktopDescriptor d{};
  d.fields_per_picture = fields_hook;
  second_core_set_descriptor(&d);
  struct {
    int hook;
    bool turbo;
    int want;
    const char* line;  // the change message, "" when nothing changes
  } steps[] = {
      {7, false, 4, "[ff] 4 guest fields per shown field\n"},
      {7, false, 4, ""},
      {7, true, 1, "[ff] 1 guest fields per shown field\n"},  // the hook still asks for more
      {2, false, 2, "[ff] 2 guest fields per shown field\n"},
      {0, false, 1, "[ff] 1 guest field per shown field\n"},
  };
  for (auto& s : steps) {
    g_hook_value = s.hook;
    second_core_set_turbo(s.turbo);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fields_per_shown_field(), s.want) << s.hook;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.line) << s.hook;
    // The audio path sizes its buffer target by the same factor.
    EXPECT_EQ(audio_field_factor(), s.want) << s.hook;
    EXPECT_EQ(audio_buffer_target(), s.want > 1 ? 7600u : 4096u) << s.hook;
  }
  second_core_set_turbo(false);
  second_core_set_descriptor(nullptr);
}

// Each picture the pipeline presents counts in the picture statistics with
// its frame number and blend factor, as the main thread's presentations do.
std::vector<uint32_t> g_target;
void pipe_begin(int w, int h, void** pixels, int* pitch) {
  g_target.assign((size_t)w * h, 0);
  *pixels = g_target.data();
  *pitch = w * 4;
}
int g_ends = 0;
void pipe_end() { g_ends++; }

TEST(SecondCore, PipelinePicturesCountInThePictureStatistics) {
  const RendererOps ops = {nullptr, nullptr, nullptr, pipe_begin, pipe_end, nullptr};
  std::vector<uint32_t> picture(256 * 224, 0x00123456u);
  picture_rows_reset();
  for (unsigned frame = 5; frame <= 7; frame++) {
    pipeline_set_picture(picture.data(), 256, 224, 256, 224, 1.0f);
    pipeline_set_blend(0.25f * (float)(frame - 4));
    presenter_set_frame_number(frame);
    pipeline_present(&ops);
  }
  EXPECT_EQ(g_target[100], 0x00123456u);
  char path[] = "/tmp/pipeline-pictures-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("LUMENFORGE_PICTURE_LOG", path, 1);
  testing::internal::CaptureStderr();
  picture_report(60.0);
  testing::internal::GetCapturedStderr();
  unsetenv("LUMENFORGE_PICTURE_LOG");
  std::string csv;
  if (FILE* f = fopen(path, "r")) {
    char line[256];
    while (fgets(line, sizeof line, f)) csv += line;
    fclose(f);
  }
  unlink(path);
  picture_rows_reset();
  std::vector<std::string> rows;
  for (size_t at = 0; at < csv.size();) {
    size_t end = csv.find('\n', at);
    rows.push_back(csv.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(rows.size(), 4u) << csv;
  EXPECT_EQ(rows[1].substr(0, 4), "0,5,");
  EXPECT_EQ(rows[3].substr(0, 4), "2,7,");
  EXPECT_EQ(rows[3].substr(rows[3].rfind(',')), ",0.750");
}

// The pipeline's presentation times its copy into the presenter's pixels as
// the compose stage, appends the frame's timing row and returns its time; a
// picture that cannot be locked is neither copied, timed as a present nor
// given a row, but its frame is still ended.
TEST(SecondCore, PipelinePresentTimesTheCopyAndWritesTheFrameRow) {
  const RendererOps ops = {nullptr, nullptr, nullptr, pipe_begin, pipe_end, nullptr};
  const RendererOps no_pixels = {nullptr, nullptr, nullptr, [](int, int, void** p, int*) { *p = nullptr; }, pipe_end,
                                 nullptr};
  std::vector<uint32_t> picture(256 * 224, 0x00654321u);
  stage_times_reset();
  stage_profile_set(true, 9);
  frame_timing_enable();
  pipeline_set_picture(picture.data(), 256, 224, 256, 224, 1.0f);
  presenter_set_frame_number(9);
  const double before = pacing_now();
  const double t = pipeline_present(&ops);
  EXPECT_GE(t, before);
  EXPECT_LE(t, pacing_now());
  EXPECT_EQ(g_target[100], 0x00654321u);
  g_ends = 0;
  EXPECT_EQ(pipeline_present(&no_pixels), 0.0);
  EXPECT_EQ(g_ends, 1);
  const StageTimes* s = stage_times();
  EXPECT_EQ(s->stage[STAGE_SURFACE_ACQUIRE].count, 2u);
  EXPECT_EQ(s->stage[STAGE_COMPOSE].count, 1u);
  EXPECT_EQ(s->stage[STAGE_UPLOAD_PRESENT].count, 1u);
  EXPECT_EQ(frame_timing_row_count(), 1u);
  stage_profile_set(false, 0);
  stage_times_reset();
  picture_rows_reset();
}

}  // namespace
