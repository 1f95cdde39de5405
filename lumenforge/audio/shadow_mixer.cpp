// The S-DSP shadow mixer: a floating-point re-mix of the eight voices with
// cubic interpolation. It watches how closely its level envelope follows the
// hardware mix (windowed level ratio and lagged correlation), replaces the dry
// mix only while verified, and degrades back to the hardware mix on lasting
// divergence, needing more good windows each time to be trusted again.
#include "lumenforge/audio/shadow_mixer.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/env_switch.h"

namespace {

// Builds a floating-point mix of the voices beside the hardware mix and decides window by window
// which one is heard. Each sample feeds both mixes to the comparison, which smooths their levels
// and stores every 64th value; 1024 stored values, or 65536 samples, make one window for analysis.
// The analysis may first correct the gain, then grants or withdraws the verified state that the
// sample function reads to pick its output. All of this state lives in the ShadowMixer, which the
// caller frees.
constexpr uint32_t kWindow = 1024;
constexpr uint32_t kDecimation = 64;
constexpr int kMaxLag = 56;
constexpr uint32_t kSpan = kWindow - kMaxLag;  // 968 entries compared per lag

void init(ShadowMixer* m) {
  std::memset(m, 0, sizeof *m);
  m->gain = 1.0f;
  m->required_good = 1;
  m->enabled = 1;
}

// Correlates one channel of two runs of n entries after removing their means. A nearly constant
// run sets ok to false, because the division would then be by almost zero.
double pearson(const float (*a)[2], const float (*b)[2], int ch, uint32_t n, bool* ok) {
  double ma = 0, mb = 0;
  for (uint32_t k = 0; k < n; k++) {
    ma += a[k][ch];
    mb += b[k][ch];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (uint32_t k = 0; k < n; k++) {
    double da = a[k][ch] - ma, db = b[k][ch] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  if (saa / n <= 1e-12 || sbb / n <= 1e-12) {
    *ok = false;
    return 0;
  }
  *ok = true;
  return sab / std::sqrt(saa * sbb);
}

void analyse(ShadowMixer* m) {
  double hl = 0, hr = 0, sl = 0, sr = 0;
  for (uint32_t k = 0; k < kWindow; k++) {
    hl += m->window_hw[k][0];
    hr += m->window_hw[k][1];
    sl += m->window_shadow[k][0];
    sr += m->window_shadow[k][1];
  }
  hl /= kWindow;
  hr /= kWindow;
  sl /= kWindow;
  sr /= kWindow;
  double mean_hw = (hl + hr) / 2;
  // Leaves the good run and the strikes as they were, and also keeps the ratio below from dividing
  // by almost nothing.
  if (mean_hw < 0.002) return;  // silence decides nothing
  double ratio = ((sl + sr) / 2) / mean_hw;

  double var = 0;
  for (uint32_t k = 0; k < kWindow; k++) {
    double dl = m->window_hw[k][0] - hl, dr = m->window_hw[k][1] - hr;
    var += dl * dl + dr * dr;
  }
  var /= kWindow;
  double corr;
  // A steady hardware level has no shape to correlate, so it counts as a full match and the level
  // ratio alone decides.
  if (var <= 1e-10) {
    corr = 1.0;
  } else {
    bool any = false;
    double best = 0;
    // The hardware run stays at entries 56 to 1023 while the shadow run slides from 0-967 to
    // 56-1023. The best match counts, so a hardware envelope trailing by up to 56 entries still
    // correlates.
    for (int lag = 0; lag <= kMaxLag; lag += 2) {
      double sum = 0;
      int used = 0;
      for (int ch = 0; ch < 2; ch++) {
        bool ok = false;
        double c = pearson(&m->window_hw[kMaxLag], &m->window_shadow[lag], ch, kSpan, &ok);
        if (ok) {
          sum += c;
          used++;
        }
      }
      if (!used) continue;
      double v = sum / used;
      if (!any || v > best) best = v;
      any = true;
    }
    corr = any ? best : 0.0;
  }

  // A mix with the right shape but the wrong level is a matter of gain, so such a window is used
  // for calibration and counts neither as good nor as bad. After six of them, or once calibrated,
  // windows go straight to the verdict.
  if (!m->calibrated && corr >= 0.7 && ((ratio >= 0.2 && ratio < 0.85) || (ratio > 1.15 && ratio <= 5.0)) &&
      m->calibration_count < 6) {
    m->calibration_ratios[m->calibration_count % 3] = float(ratio);
    m->calibration_count++;
    if (m->calibration_count >= 3) {
      double mean = (m->calibration_ratios[0] + m->calibration_ratios[1] + m->calibration_ratios[2]) / 3.0;
      bool stable = true;
      for (float r : m->calibration_ratios)
        if (std::fabs(r - mean) > 0.1 * mean) stable = false;
      if (stable && mean > 0) {
        // The ratios were measured with the current gain applied, so that gain is divided by their
        // mean: 0.48, 0.50 and 0.52 lie within 10% of 0.50 and turn a gain of 1 into 2.
        double g = m->gain / mean;
        m->gain = float(g < 0.25 ? 0.25 : g > 4.0 ? 4.0 : g);
        m->calibrated = 1;
        m->strikes = 0;
      }
    }
    return;
  }

  bool good = corr >= 0.5 && ratio >= 0.55 && ratio <= 1.6;
  // Unverified, the good windows must come in an unbroken run, and one bad window starts the count
  // again.
  if (!m->verified) {
    if (good) {
      if (++m->good_run >= m->required_good) {
        m->verified = 1;
        m->strikes = 0;
      }
    } else {
      m->good_run = 0;
    }
    return;
  }
  // Once verified, a good window takes back one strike, so isolated misses fade: bad, bad, good,
  // bad, bad counts 1, 2, 1, 2, 3 and only then degrades.
  if (good) {
    if (m->strikes > 0) m->strikes--;
    return;
  }
  if (++m->strikes >= 3) {
    std::snprintf(m->pending_message, sizeof m->pending_message,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr,
                  ratio);
    m->verified = 0;
    m->good_run = 0;
    m->strikes = 0;
    // The run needed to be verified again goes 1, 2, 4, 8, 16 and stays there.
    m->required_good = m->required_good * 2 > 16 ? 16 : m->required_good * 2;
    m->degradations++;
  }
}

// The range test comes before the cast because converting a NaN or an oversized double to an
// integer is undefined; a NaN fails it and comes out as -32768.
inline int16_t to_sample(double v) {
  long long x = (v >= -2147483648.0 && v <= 2147483647.0) ? (long long)v : (long long)INT_MIN;
  return int16_t(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
}

}  // namespace

ShadowMixer* shadow_mixer_create() {
  ShadowMixer* m = static_cast<ShadowMixer*>(std::malloc(sizeof(ShadowMixer)));
  if (!m) return nullptr;
  init(m);
  return m;
}

// Returns null when the variable is unset or exactly "0", and also when allocation fails;
// shadow_mixer_sample accepts null and passes the hardware mix through.
ShadowMixer* shadow_mixer_new() {
  const char* v = env_raw("LUMENFORGE_AUDIO_SHADOW");
  if (!v || std::strcmp(v, "0") == 0) return nullptr;
  ShadowMixer* m = shadow_mixer_create();
  if (m)
    std::fprintf(stderr,
                 "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
                 "divergence)\n");
  return m;
}

void shadow_mixer_free(ShadowMixer* m) { std::free(m); }

void shadow_mixer_compare(ShadowMixer* m, float hw_l, float hw_r, float sh_l, float sh_r) {
  const float k = 0.0075f;
  // Levels are smoothed on every sample, ahead of the decimation, so a stored value reflects the
  // samples between two entries and not just one of them.
  m->level_hw_left += k * (std::fabs(hw_l) - m->level_hw_left);
  m->level_hw_right += k * (std::fabs(hw_r) - m->level_hw_right);
  m->level_shadow_left += k * (std::fabs(sh_l) - m->level_shadow_left);
  m->level_shadow_right += k * (std::fabs(sh_r) - m->level_shadow_right);
  if (++m->decimation < kDecimation) return;
  m->decimation = 0;
  m->window_hw[m->window_index][0] = m->level_hw_left;
  m->window_hw[m->window_index][1] = m->level_hw_right;
  m->window_shadow[m->window_index][0] = m->level_shadow_left;
  m->window_shadow[m->window_index][1] = m->level_shadow_right;
  if (++m->window_index >= kWindow) {
    analyse(m);
    m->window_index = 0;
  }
}

void shadow_mixer_sample(ShadowMixer* m, const Dsp* d, int16_t left, int16_t right, int16_t* out_l, int16_t* out_r) {
  *out_l = left;
  *out_r = right;
  if (!m) return;
  double sum_l = 0, sum_r = 0;
  for (int v = 0; v < 8; v++) {
    const DspVoice* vc = &d->voices[v];
    double value;
    if (vc->non) {
      value = d->noise;
    } else {
      // The upper counter bits pick the buffer position and the next eight the fraction: $1800
      // gives i = 1 and t = 0.5.
      int i = vc->counter >> 12;
      double t = double((vc->counter >> 4) & 255) / 256.0;
      double p0 = vc->buffer[i + 1], p1 = vc->buffer[i + 2], p2 = vc->buffer[i + 3], p3 = vc->buffer[i + 3];
      value = (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t) *
              0.25;
    }
    double env = vc->level / 2048.0;
    sum_l += value * env * (vc->vol_left / 64.0);
    sum_r += value * env * (vc->vol_right / 64.0);
  }
  double sh_l = sum_l * d->main_volume_left / 128.0 * m->gain;
  double sh_r = sum_r * d->main_volume_right / 128.0 * m->gain;
  // Runs while verified too, and before the output is chosen, so a window that withdraws trust
  // already sends this sample back to the hardware mix.
  shadow_mixer_compare(m, float(left / 32768.0), float(right / 32768.0), float(sh_l / 32768.0),
                       float(sh_r / 32768.0));
  if (m->pending_message[0]) {
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", m->pending_message);
    m->pending_message[0] = 0;
  }
  if (m->verified) {
    *out_l = to_sample(sh_l);
    *out_r = to_sample(sh_r);
  }
}
