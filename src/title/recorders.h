// Diagnostic recorders, each switched on by an environment variable: the
// scroll-motion recorder (SWS_MOTION), the PPU field dump (SWS_PPUDUMP), the
// flash and shake log (SWS_FLASH_LOG) and the late-picture log (SWS_LATE_LOG).
#pragma once
#include <cstdint>

struct PpuFieldRecord;
struct Ppu;

constexpr uint32_t kMotionRecordBytes = 12380;
void sws_motion_record();
void sws_motion_line_hook(Ppu* ppu, int line, bool render, bool notify);
void sws_motion_close();

bool ppu_dump_due();
void ppu_dump_write(const PpuFieldRecord* record);

void flash_log_field(const PpuFieldRecord* record);
void late_log_picture();
void late_log_report();

void recorders_reset_for_test();
