// The MSU-1 cartridge enhancement: a streamed data file and 44.1 kHz 16-bit
// stereo audio tracks, offered to the guest at $2000-$2007 when
// LUMENFORGE_MSU1 points at a pack ("%s.msu" data, "%s-%u.pcm" tracks).
#pragma once
#include <cstdint>
#include <cstdio>

typedef bool (*Msu1TrackResolver)(void* context, unsigned track, char* path, size_t size);

void msu1_init();
void msu1_find_pack();
void msu1_set_rom_path(const char* path);
bool msu1_active();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
void msu1_open_track(uint16_t track);
void msu1_mix_audio(int16_t* out, int frames);
const char* msu1_base();
bool msu1_playing();

constexpr size_t MSU1_STATE_SIZE = 32;
void msu1_state_capture(uint8_t* record);
bool msu1_state_valid(const uint8_t* record);
bool msu1_state_apply(const uint8_t* record);
void msu1_restart_at(uint64_t position);
void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context);
void msu1_shutdown();
