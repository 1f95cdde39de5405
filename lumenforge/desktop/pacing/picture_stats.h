// Per-picture statistics: the rows recorded at each presentation and the exit
// report.
#pragma once
#include <cstddef>
#include <cstdint>

enum { PICTURE_ROWS_MAX = 1048576 };
void picture_record(unsigned frame);
void picture_record_at(double seconds, unsigned frame, float blend);  // the same with an explicit time
void picture_set_blend(float blend);
float picture_blend(void);  // the blend of the picture presented last
void picture_rows_reset(void);
// The exit report on standard error; with PICTURE_LOG a CSV of every picture.
void picture_report(double target_rate);
int double_compare(const double* a, const double* b);
