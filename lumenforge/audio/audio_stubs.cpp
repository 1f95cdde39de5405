// Temporary definitions while the audio unit is filled in.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <cstring>
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/msu1.h"
#include "lumenforge/audio/sample_mixer.h"
#include "lumenforge/audio/shadow_mixer.h"
// The functions from here on ignore their arguments, keep no state and return a fixed value. A
// getter therefore does not follow its setter: this one stays false after
// apu_master_clock_mode_set(true).
bool apu_master_clock_mode() { return false; }
void apu_master_clock_mode_set(bool on) {}
void apu_set_clock_hook(uint64_t (*fn)()) {}
void apu_set_access_lead_hook(bool (*fn)(uint16_t address, int64_t* lead)) {}
void apu_set_refresh_hook(uint64_t (*next_refresh_time)(uint64_t t)) {}
void apu_set_port_access(uint16_t address, uint8_t accesses_in_progress) {}
// Writes neither ticks nor remainder; a caller must give both a value beforehand.
void apu_ticks_for_master(uint64_t* ticks, uint64_t* remainder) {}
uint64_t apu_sync_target(uint64_t ticks) { return 0; }
uint64_t apu_target_now() { return 0; }
uint64_t apu_frame_position() { return 0; }
uint64_t cpu_master_clock() { return 0; }
int64_t apu_lead_clocks() { return 0; }
int64_t apu_kr_ticks() { return 0; }
int64_t apu_kw_ticks() { return 0; }
bool apu_refresh_at_beam() { return false; }
// A factor of 1.0 leaves whatever it multiplies unchanged.
double apu_touch_cycles_factor() { return 1.0; }
bool frame_in_progress() { return false; }
// Both outputs keep what the caller had in them.
void apu_frame_state_get(uint64_t* frame_start_master, bool* in_progress) {}
void apu_frame_state_set(uint64_t frame_start_master, bool in_progress) {}
void apu_set_frame_number(uint32_t frame) {}
uint32_t apu_frame_number() { return 0; }
void apu_frame_begin(uint64_t master, uint32_t frame) {}
void apu_frame_end(Apu* apu, uint64_t master, uint32_t frame_after) {}
void apu_frame_timing_reset() {}
void apu_frame_scaling_enable() {}
bool apu_frame_scaling_enabled() { return false; }
double apu_frame_ratio() { return 1.0; }
// False with nothing stored, which agrees with the pending count of 0 from apu_port_queue_pending.
bool apu_queue_port_write(Apu* apu, int port, uint8_t value, uint64_t cpu_time) { return false; }
bool apu_queue_port_write_at(Apu* apu, int port, uint8_t value, uint64_t apu_time) { return false; }
bool apu_catch_up_chunk(Apu* apu, uint64_t cpu_time, uint64_t budget) { return false; }
bool apu_catch_up(uint64_t cpu_time) { return false; }
bool apu_catch_up_apu(Apu* apu, uint64_t cpu_time) { return false; }
bool apu_catch_up_to(Apu* apu, uint64_t target, uint64_t budget) { return false; }
bool apu_drain_port_queue(Apu* apu, uint64_t budget) { return false; }
uint32_t apu_port_queue_pending(const Apu* apu) { return 0; }
// The snapshot block is not filled, so its bytes are whatever the caller put there.
void apu_queue_capture(const Apu* apu, ApuQueueSnapshot* block) {}
void apu_queue_restore(Apu* apu, const ApuQueueSnapshot* block) {}
bool step_budget_active() { return false; }
void step_budget_tick() {}
// The jump_back buffer is not kept, so no jump through it can come from these functions.
void step_budget_arm(int32_t steps, jmp_buf* jump_back) {}
void step_budget_disarm() {}
// Answers 0 rather than passing value through: 0x5A goes in and 0 comes out.
uint8_t apu_port_read_hooks(uint16_t address, uint8_t value) { return 0; }
bool apu_port_write_hooks(uint16_t address, uint8_t value) { return false; }
// The hook is not kept, and false tells the caller so.
bool apu_port_read_hook_add(ApuPortReadHook hook) { return false; }
bool apu_port_read_hook_remove(ApuPortReadHook hook) { return false; }
bool apu_port_write_hook_add(ApuPortWriteHook hook) { return false; }
bool apu_port_write_hook_remove(ApuPortWriteHook hook) { return false; }
void overclock_set_thread(bool on) {}
bool overclock_thread() { return false; }
void overclock_set_percent(uint32_t p) {}
uint32_t overclock_percent() { return 0; }
// Gives 0 for any count, not the count unscaled: 100 cycles become 0.
uint64_t overclock_scale(uint64_t cycles) { return 0; }
void overclock_fold_clock() {}
void overclock_mark() {}
void overclock_frame_end() {}
// None of the three totals is written, so they need start values at the call.
void overclock_stats(uint64_t* frames, uint64_t* boosted_frames, uint64_t* total_gained) {}
uint64_t overclock_fold(uint64_t master) { return 0; }
// The pointers are not stored, so this call asks nothing of their lifetime.
void overclock_set_clock_refs(uint64_t* master, uint64_t* insn_master, uint64_t* last_apu_touch) {}
void overclock_set_install_hook(void (*install)(bool on)) {}
void state_extra_size_hook_set(size_t (*callback)()) {}
size_t state_extra_size() { return 0; }
bool apu_phase_ms_enabled() { return false; }
void apu_phase_ms_query(double* ms, uint64_t* count) {}
// Null without an allocation; dsp_free accordingly has nothing to release.
Dsp* dsp_new(uint8_t* aram) { return nullptr; }
void dsp_free(Dsp* dsp) {}
void dsp_reset(Dsp* dsp) {}
// Reads back 0 even right after dsp_write to the same address.
uint8_t dsp_read(Dsp* dsp, uint8_t address) { return 0; }
void dsp_write(Dsp* dsp, uint8_t address, uint8_t value) {}
void dsp_sample_step(Dsp* dsp) {}
void dsp_transfer_state(Dsp* dsp, StateStream* stream) {}
void dsp_set_suppressed(Dsp* dsp, bool flag) {}
// An empty ring, in step with dsp_ring_read, which hands out 0 frames and leaves its buffer alone.
uint32_t dsp_ring_available(const Dsp* dsp) { return 0; }
// left and right are not written; ask dsp_ring_available first, whose 0 says there is no frame to
// peek at.
void dsp_ring_peek(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right) {}
void dsp_ring_consume(Dsp* dsp, uint32_t n) {}
uint32_t dsp_ring_drop(Dsp* dsp, uint32_t keep) { return 0; }
uint32_t dsp_ring_write_index(const Dsp* dsp) { return 0; }
void dsp_ring_set_write_index(Dsp* dsp, uint32_t index) {}
void dsp_ring_capture(const Dsp* dsp, DspRingBlock* block) {}
void dsp_ring_restore(Dsp* dsp, const DspRingBlock* block) {}
uint32_t dsp_ring_read(Dsp* dsp, int16_t* out, uint32_t n) { return 0; }
uint32_t dsp_history_read(uint64_t from, uint32_t n, int16_t* out) { return 0; }
// False for every index, matching the 0 frames dsp_history_read returns.
bool dsp_history_holds(uint64_t index) { return false; }
void dsp_history_clear() {}
void dsp_services_report(FILE* file, uint64_t reference_clocks) {}
uint64_t dsp_reference_clock_count() { return 0; }
uint64_t dsp_sample_call_count() { return 0; }
uint64_t dsp_live_refresh_count() { return 0; }
uint64_t dsp_silent_refresh_count() { return 0; }
void dsp_refresh_records_clear() {}
int dsp_kon_delay() { return 0; }
int dsp_endx_at() { return 0; }
bool dsp_global_counter_on() { return false; }
// The audio_stats and audio_window functions from here on have the same names and signatures as
// those in audio_stats.cpp, with external linkage, so a program can link only one of the two sets.
void audio_stats_set_producer(int tag) {}
int audio_stats_producer() { return 0; }
void audio_stats_produce(int16_t left, int16_t right, bool dropped, uint32_t occupancy) {}
void audio_stats_consume(uint32_t count, uint32_t occupancy_after) {}
void audio_stats_underflow(uint32_t occupancy, uint32_t missing) {}
void audio_stats_priming(uint32_t occupancy) {}
void audio_stats_trimmed(uint32_t count, uint32_t occupancy) {}
void audio_stats_dsp_write(uint8_t address, uint8_t value) {}
void audio_stats_stall_credit(bool alive, uint64_t cycles) {}
void audio_stats_add_apu_cycles(bool frame_sync, uint64_t cycles) {}
void audio_stats_port_write(int port, uint8_t value) {}
void audio_stats_latch_set(int port, uint8_t value) {}
void audio_stats_spc_port_read(int port, uint8_t value) {}
void audio_stats_spc_port_write(int port, uint8_t value) {}
void audio_stats_cpu_port_read(int port, uint8_t value) {}
void audio_stats_set_tag_hook(AudioStatsTagHook hook) {}
// audio_stats.h declares no function of this name, so that header does not check the signature.
void audio_stats_set_frame(int32_t frame) {}
// Leaves the record as it was, where the definition in audio_stats.cpp overwrites all of it.
void audio_stats_snapshot(AudioStats* out) {}
// Returns 0 events and also leaves oldest and next unwritten, so a caller cannot use them to
// resume.
uint32_t audio_stats_events(uint64_t from_seq, uint32_t n, AudioEvent* out, uint64_t* oldest, uint64_t* next) { return 0; }
uint64_t audio_stats_produced() { return 0; }
// Time stands still at 0: differences between two calls are 0, and a loop waiting for an interval
// would not end.
uint64_t audio_clock_ms() { return 0; }
uint64_t audio_clock_ns() { return 0; }
uint64_t audio_stats_event_count() { return 0; }
void audio_stats_produced_consumed(uint64_t* produced, uint64_t* consumed) {}
// Has no lower bound of 534 as audio_stats.cpp does, so a size derived from it would be 0.
uint32_t audio_stats_largest_consume() { return 0; }
// Answers 0, not -1, and does not clear the record.
int audio_stats_no_data(AudioStats* out) { return 0; }
void audio_stats_reset_all() {}
// 0 means that no report is due, so a caller going by the bits does not reach audio_window_report.
int audio_window_mark(bool enable, const AudioWindowSample* sample, uint64_t epoch, bool final_report) { return 0; }
void audio_window_report(const AudioStats* stats, const AudioBackendInfo* backend) {}
void audio_window_set_sink(void (*sink)(const char* line)) {}
void audio_set_output_rate(double hz) {}
// Not zero, so dividing by the rate is defined, but it lies outside the 8,000 to 192,000 that the
// setter is documented to accept.
double audio_output_rate() { return 1.0; }
void audio_set_field_factor(int n) {}
int audio_field_factor() { return 0; }
int audio_current_factor() { return 0; }
uint32_t audio_buffer_target() { return 0; }
void audio_set_suppressed(bool flag) {}
bool audio_suppressed() { return false; }
uint64_t audio_underrun_count() { return 0; }
void audio_backpressure_hook_set(void (*hook)()) {}
void audio_backpressure_run() {}
// Writes no silence either: the samples in out stay as the caller left them.
void audio_render_output(int16_t* out, int frames, int channels) {}
void audio_render_output_from(Dsp* dsp, int16_t* out, int frames, int channels) {}
void audio_fade_reset() {}
void audio_resample(Dsp* dsp, int16_t* out, int n) {}
void audio_fade_apply(int16_t* out, int n) {}
void audio_ring_stash() {}
void audio_ring_unstash() {}
void audio_output_pause(bool paused) {}
bool audio_output_paused() { return false; }
void audio_output_reset_state() {}
bool audio_output_priming() { return false; }
void dsp_capture_mark() {}
void dsp_capture() {}
void audio_set_machine_epoch(uint64_t epoch) {}
// The same epoch every time, so a comparison between two calls sees no reset or state load.
uint64_t audio_machine_epoch() { return 0; }
void dsp_capture_set_path(const char* path) {}
void dsp_capture_close() {}
void msu1_init() {}
void msu1_find_pack() {}
void msu1_set_rom_path(const char* path) {}
bool msu1_active() { return false; }
uint8_t msu1_read(uint16_t address) { return 0; }
void msu1_write(uint16_t address, uint8_t value) {}
void msu1_open_track(uint16_t track) {}
// Adds nothing to out, so audio already mixed there passes through unchanged.
void msu1_mix_audio(int16_t* out, int frames) {}
// Null, so the result has to be tested before it is used as a string.
const char* msu1_base() { return nullptr; }
bool msu1_playing() { return false; }
void msu1_state_capture(uint8_t* record) {}
// Refuses every record, including one just passed to msu1_state_capture, which writes nothing into
// it.
bool msu1_state_valid(const uint8_t* record) { return false; }
bool msu1_state_apply(const uint8_t* record) { return false; }
void msu1_restart_at(uint64_t position) {}
void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context) {}
void msu1_shutdown() {}
// The data is neither copied nor referred to afterwards, and each registration gets the same
// handle 0.
int32_t sample_mixer_register(const int16_t* data, uint32_t frames, uint32_t rate, uint32_t channels) { return 0; }
void sample_mixer_unregister(int32_t handle) {}
int32_t sample_mixer_play(int32_t sample, int32_t volume) { return 0; }
bool sample_mixer_play_ok(int32_t sample, int32_t volume) { return false; }
int32_t sample_mixer_play_looped(int32_t sample, int32_t volume, uint32_t loop_start, uint32_t loop_end) { return 0; }
bool sample_mixer_set_volume(int32_t voice, int32_t volume) { return false; }
bool sample_mixer_set_pitch(int32_t voice, int32_t pitch) { return false; }
bool sample_mixer_stop(int32_t voice) { return false; }
bool sample_mixer_is_playing(int32_t voice) { return false; }
void sample_mixer_stop_all() {}
uint64_t sample_mixer_stop_all_count() { return 0; }
// Leaves the buffer as it is, so the output holds only what was mixed before.
void sample_mixer_mix(int16_t* out, int frames, int rate, int channels) {}
uint64_t sample_mixer_pool_bytes() { return 0; }
// Both makers give null, and shadow_mixer_free does nothing with what it is handed.
ShadowMixer* shadow_mixer_new() { return nullptr; }
ShadowMixer* shadow_mixer_create() { return nullptr; }
void shadow_mixer_free(ShadowMixer* mixer) {}
// left and right are not copied to the outputs; out_left and out_right keep their earlier values.
void shadow_mixer_sample(ShadowMixer* mixer, const Dsp* dsp, int16_t left, int16_t right, int16_t* out_left, int16_t* out_right) {}
void shadow_mixer_compare(ShadowMixer* mixer, float hw_left, float hw_right, float shadow_left, float shadow_right) {}
