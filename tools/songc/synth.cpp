// Instrument synthesis.
//
// Tonal waves (square, pulse, saw, triangle, sine) are built from a looping
// oscillator: `cycle` samples per period, played back at C2Spd so that C-4 is
// middle C (C2Spd = 8363 * cycle / 32, the ST3 tuning of a 32-sample cycle).
// An attack/decay envelope is baked into the head of the sample and the loop
// holds the sustain level; with sustain 0 the sample is a one-shot pluck.
// Drums (kick, snare, hihat) and noise are one-shots rendered at `rate` Hz,
// their natural pitch on C-4. Times are in seconds as heard on C-4.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

namespace kob {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxLength = 64000;  // the most ST3 keeps of a sample

using Signal = std::vector<double>;

// Reads recipe settings, remembering which keys this wave allows.
class Settings {
 public:
  explicit Settings(const Recipe& r) : recipe_(r) {}

  double get(const std::string& key, double fallback) {
    allowed_.insert(key);
    auto it = recipe_.params.find(key);
    return it == recipe_.params.end() ? fallback : it->second;
  }

  // "" when every key given in the recipe was asked for, else the first stray key.
  std::string unknown_key() const {
    for (const auto& [key, value] : recipe_.params)
      if (!allowed_.count(key)) return key;
    return "";
  }

 private:
  const Recipe& recipe_;
  std::set<std::string> allowed_;
};

// xorshift32: small, fast and the same on every machine.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

double oscillator(const std::string& wave, double phase, double duty) {
  phase -= std::floor(phase);
  if (wave == "square" || wave == "pulse") return phase < duty ? 1.0 : -1.0;
  if (wave == "saw") return 2.0 * phase - 1.0;
  if (wave == "triangle") return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
  return std::sin(2.0 * kPi * phase);
}

// Two one-pole low-pass stages (12 dB/octave) at `cutoff` Hz.
void low_pass(Signal& s, double cutoff, double rate) {
  double a = 1.0 - std::exp(-2.0 * kPi * cutoff / rate);
  double y1 = 0, y2 = 0;
  for (double& x : s) {
    y1 += a * (x - y1);
    y2 += a * (y1 - y2);
    x = y2;
  }
}

// Differentiating high-pass: 0 keeps the signal, 1 keeps only the top end.
void high_pass(Signal& s, double amount) {
  double prev = 0;
  for (double& x : s) {
    double in = x;
    x = in - amount * prev;
    prev = in;
  }
}

void normalise(Signal& s, double peak) {
  double top = 0;
  for (double x : s) top = std::max(top, std::fabs(x));
  if (top > 0)
    for (double& x : s) x *= peak / top;
}

// Fades the last `fraction` of a one-shot to zero so it ends without a click.
void fade_tail(Signal& s, double fraction) {
  size_t n = std::max<size_t>(1, static_cast<size_t>(s.size() * fraction));
  for (size_t i = 0; i < n && i < s.size(); ++i) s[s.size() - 1 - i] *= static_cast<double>(i) / n;
}

int8_t to_8bit(double x) {
  long v = std::lround(x * 127.0);
  return static_cast<int8_t>(std::clamp(v, -127L, 127L));
}

void store(const Signal& s, Sample& out) {
  out.data.resize(s.size());
  std::transform(s.begin(), s.end(), out.data.begin(), to_8bit);
}

// One period (or one beat period when several detuned voices play) of the
// oscillator, steady-state filtered so the loop joins seamlessly.
Signal tonal_period(const std::string& wave, Settings& set, int cycle, double rate, uint32_t seed) {
  int voices = static_cast<int>(set.get("voices", 1));
  int spread_setting = static_cast<int>(set.get("spread", 64));
  int spread = voices > 1 ? spread_setting : 1;
  double duty = set.get("duty", wave == "pulse" ? 0.25 : 0.5);
  double cutoff = set.get("cutoff", 0);
  size_t period = static_cast<size_t>(cycle) * spread;
  Noise noise(seed);
  std::vector<double> phases(voices);
  for (double& p : phases) p = (noise.next() + 1.0) / 2.0;
  // With a filter, run it over enough periods (about 12 time constants) to settle.
  size_t repeats = 1;
  if (cutoff > 0) repeats += static_cast<size_t>(std::ceil(2.0 * rate / cutoff / period)) + 1;
  Signal s(period * repeats);
  for (size_t i = 0; i < s.size(); ++i) {
    double sum = 0;
    for (int v = 0; v < voices; ++v) {
      // Whole cycles per period for every voice, centred on `spread`: the loop stays seamless.
      double cycles = spread + 2 * v - (voices - 1);
      sum += oscillator(wave, static_cast<double>(i % period) * cycles / period + phases[v], duty);
    }
    s[i] = sum;
  }
  if (cutoff > 0) low_pass(s, cutoff, rate);
  Signal last(s.end() - static_cast<long>(period), s.end());
  normalise(last, 1.0);
  return last;
}

bool tonal(const Recipe& r, Settings& set, Sample& out, std::string& error) {
  int cycle = static_cast<int>(set.get("cycle", 32));
  if (cycle < 2 || cycle > 250) { error = "cycle must be 2-250 samples"; return false; }
  double c2spd = set.get("c2spd", std::round(8363.0 * cycle / 32.0));
  if (c2spd < 1024 || c2spd > 65535) { error = "c2spd must be 1024-65535"; return false; }
  int voices = static_cast<int>(set.get("voices", 1));
  if (voices < 1 || voices > 5 || set.get("spread", 64) < 2 * voices) {
    error = "voices must be 1-5 and spread at least twice the voices";
    return false;
  }
  double gain = set.get("gain", 0.9), attack = set.get("attack", 0);
  double decay = set.get("decay", 0), sustain = set.get("sustain", 1);
  uint32_t seed = static_cast<uint32_t>(set.get("seed", r.slot * 7919 + 1));
  Signal period = tonal_period(r.wave, set, cycle, c2spd, seed);
  size_t head = static_cast<size_t>((attack + decay) * c2spd);
  bool looped = sustain > 0 || decay == 0;
  size_t length = looped ? head + period.size() : static_cast<size_t>((attack + 1.2 * decay) * c2spd);
  if (length > kMaxLength) { error = "the sample would be longer than 64000 samples"; return false; }
  auto envelope = [&](size_t i) {
    double t = static_cast<double>(std::min(i, head)) / c2spd;
    if (t < attack) return t / attack;
    if (decay <= 0) return 1.0;
    return sustain + (1.0 - sustain) * std::exp(-5.0 * (t - attack) / decay);
  };
  Signal s(length);
  for (size_t i = 0; i < length; ++i) s[i] = gain * envelope(i) * period[i % period.size()];
  if (!looped) fade_tail(s, 0.1);
  store(s, out);
  out.c2spd = static_cast<uint32_t>(c2spd);
  out.looped = looped;
  out.loop_begin = looped ? static_cast<uint32_t>(head) : 0;
  out.loop_end = looped ? static_cast<uint32_t>(length) : 0;
  return true;
}

// Pitch-swept sine with a click and soft saturation.
Signal kick(Settings& set, double rate, Noise& noise) {
  double start = set.get("start", 180), end = set.get("end", 50), sweep = set.get("sweep", 0.035);
  double decay = set.get("decay", 0.35), click = set.get("click", 0.2), drive = set.get("drive", 1.5);
  Signal s(static_cast<size_t>(decay * rate));
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = i / rate;
    double f = end + (start - end) * std::exp(-t / sweep);
    phase += f / rate;
    double body = std::sin(2.0 * kPi * phase) * std::exp(-4.0 * t / decay);
    double snap = click * noise.next() * std::exp(-t / 0.002);
    s[i] = std::tanh(drive * (body + snap)) / std::tanh(drive);
  }
  return s;
}

// A tuned body that drops slightly in pitch, under a bright noise burst.
Signal snare(Settings& set, double rate, Noise& noise) {
  double tone = set.get("tone", 180), decay = set.get("decay", 0.2), mix = set.get("noise", 0.7);
  double tone_decay = set.get("tonedecay", 0.06), color = set.get("color", 0.5);
  Signal n(static_cast<size_t>(decay * rate));
  for (double& x : n) x = noise.next();
  high_pass(n, color);
  Signal s(n.size());
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = i / rate;
    phase += tone * (1.0 + 0.5 * std::exp(-t / 0.01)) / rate;
    double body = std::sin(2.0 * kPi * phase) * std::exp(-t / tone_decay);
    s[i] = (1.0 - mix) * body + mix * n[i] * std::exp(-5.0 * t / decay);
  }
  return s;
}

// High-passed noise with a fast decay; `color` near 1 keeps only the sizzle.
Signal hihat(Settings& set, double rate, Noise& noise) {
  double decay = set.get("decay", 0.05), color = set.get("color", 0.95);
  Signal s(static_cast<size_t>(decay * rate));
  for (double& x : s) x = noise.next();
  high_pass(s, color);
  high_pass(s, color);
  for (size_t i = 0; i < s.size(); ++i) s[i] *= std::exp(-5.0 * i / rate / decay);
  return s;
}

// Plain noise through an attack/decay envelope: crashes, sweeps, breaths.
Signal noise_burst(Settings& set, double rate, Noise& noise) {
  double attack = set.get("attack", 0), decay = set.get("decay", 0.5);
  double cutoff = set.get("cutoff", 0), color = set.get("color", 0);
  Signal s(static_cast<size_t>((attack + decay) * rate));
  for (double& x : s) x = noise.next();
  if (color > 0) high_pass(s, color);
  if (cutoff > 0) low_pass(s, cutoff, rate);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = i / rate;
    s[i] *= t < attack ? t / attack : std::exp(-5.0 * (t - attack) / decay);
  }
  return s;
}

bool drum(const Recipe& r, Settings& set, Sample& out, std::string& error) {
  double rate = set.get("rate", 8363), gain = set.get("gain", 0.9);
  if (rate < 1024 || rate > 65535) { error = "rate must be 1024-65535"; return false; }
  Noise noise(static_cast<uint32_t>(set.get("seed", r.slot * 7919 + 1)));
  Signal s;
  if (r.wave == "kick") s = kick(set, rate, noise);
  if (r.wave == "snare") s = snare(set, rate, noise);
  if (r.wave == "hihat") s = hihat(set, rate, noise);
  if (r.wave == "noise") s = noise_burst(set, rate, noise);
  if (s.size() < 16 || s.size() > kMaxLength) { error = "the sample must be 16-64000 samples long"; return false; }
  normalise(s, gain);
  fade_tail(s, 0.05);
  store(s, out);
  out.c2spd = static_cast<uint32_t>(rate);
  return true;
}

}  // namespace

bool synthesise(const Recipe& recipe, Sample& sample, std::string& error) {
  static const std::set<std::string> kTonal = {"square", "pulse", "saw", "triangle", "sine"};
  static const std::set<std::string> kDrums = {"kick", "snare", "hihat", "noise"};
  sample = Sample{};
  sample.name = recipe.name;
  Settings set(recipe);
  int volume = static_cast<int>(set.get("volume", 64));
  if (volume < 0 || volume > 64) { error = "volume must be 0-64"; return false; }
  sample.volume = volume;
  bool ok;
  if (kTonal.count(recipe.wave)) ok = tonal(recipe, set, sample, error);
  else if (kDrums.count(recipe.wave)) ok = drum(recipe, set, sample, error);
  else {
    error = "unknown wave '" + recipe.wave + "' (square pulse saw triangle sine kick snare hihat noise)";
    return false;
  }
  if (!ok) return false;
  std::string stray = set.unknown_key();
  if (!stray.empty()) {
    error = "'" + stray + "' is not a setting of " + recipe.wave;
    return false;
  }
  return true;
}

}  // namespace kob
