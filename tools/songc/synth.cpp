// Instrument synthesis.
//
// Tonal waves (square, pulse, saw, triangle, sine, fm) are built from a looping
// oscillator: `cycle` samples per period, played back at C2Spd so that C-4 is
// middle C (C2Spd = 8363 * cycle / 32, the ST3 tuning of a 32-sample cycle).
// Every tonal sample sits on the zero line (the wave's own offset is taken out)
// and starts from it under an attack of at least 3 ms, so a note starts without
// a click in mixers that switch voices on hard. An attack/decay envelope, and a
// low-pass that may close from a brighter start, are baked into the head of the
// sample; the loop holds the sustain. With sustain 0 the sample is a one-shot.
// Drums (kick, snare, clap, hihat) and noise are one-shots rendered at `rate`
// Hz, their natural pitch on C-4, with a DC blocker so they also leave the mix
// centred. Times are in seconds as heard on C-4.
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
constexpr double kMinAttack = 0.003;  // the shortest ramp a tonal note starts with

using Signal = std::vector<double>;

// Reads recipe settings, remembering which keys this wave allows.
class Settings {
public:
    explicit Settings(const Recipe& r) : recipe_(r) {}

    double get(const std::string& key, double fallback)
    {
        allowed_.insert(key);
        auto it = recipe_.params.find(key);
        return it == recipe_.params.end() ? fallback : it->second;
    }

    // "" when every key given in the recipe was asked for, else the first stray key.
    std::string unknown_key() const
    {
        for (const auto& [key, value] : recipe_.params)
            if (!allowed_.count(key))
                return key;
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
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

// Two-pole state-variable filter in its trapezoidal form: stays stable at any
// cutoff below Nyquist, so it can be swept sample by sample. Resonance 0 is two
// critically damped poles (12 dB/octave without a peak), 0.95 rings hard.
class Filter {
public:
    struct Out {
        double low, band, high;
    };

    void tune(double cutoff, double rate, double resonance)
    {
        double g = std::tan(kPi * std::clamp(cutoff, 1.0, 0.45 * rate) / rate);
        k_ = 2.0 * (1.0 - resonance);
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }

    Out step(double x)
    {
        double v3 = x - ic2_;
        double v1 = a1_ * ic1_ + a2_ * v3;
        double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        return {v2, v1 * k_, x - k_ * v1 - v2};  // band scaled to unity gain at its centre
    }

private:
    double k_ = 2, a1_ = 1, a2_ = 0, a3_ = 0;
    double ic1_ = 0, ic2_ = 0;
};

enum class Pass { Low, Band, High };

void filter(Signal& s, Pass pass, double cutoff, double rate, double resonance = 0)
{
    Filter f;
    f.tune(cutoff, rate, resonance);
    for (double& x : s) {
        Filter::Out o = f.step(x);
        x = pass == Pass::Low ? o.low : pass == Pass::Band ? o.band : o.high;
    }
}

// Differentiating high-pass: 0 keeps the signal, 1 keeps only the top end.
void high_pass(Signal& s, double amount)
{
    double prev = 0;
    for (double& x : s) {
        double in = x;
        x = in - amount * prev;
        prev = in;
    }
}

// One-pole high-pass at a few Hz: takes out the offset a one-shot builds up
// (a kick's first half-wave, a driven body) without touching what is heard.
void block_dc(Signal& s, double rate)
{
    double r = 1.0 - 2.0 * kPi * 8.0 / rate;
    double x1 = 0, y1 = 0;
    for (double& x : s) {
        double y = x - x1 + r * y1;
        x1 = x;
        y1 = y;
        x = y;
    }
}

void normalise(Signal& s, double peak)
{
    double top = 0;
    for (double x : s)
        top = std::max(top, std::fabs(x));
    if (top > 0)
        for (double& x : s)
            x *= peak / top;
}

// Soft clipping: `drive` above 1 flattens the peaks, so the body of a drum
// gets louder against its first transient.
void saturate(Signal& s, double drive)
{
    normalise(s, 1.0);
    for (double& x : s)
        x = std::tanh(drive * x) / std::tanh(drive);
}

// Fades the last `fraction` of a one-shot to zero so it ends without a click.
void fade_tail(Signal& s, double fraction)
{
    size_t n = std::max<size_t>(1, static_cast<size_t>(s.size() * fraction));
    for (size_t i = 0; i < n && i < s.size(); ++i)
        s[s.size() - 1 - i] *= static_cast<double>(i) / n;
}

int8_t to_8bit(double x)
{
    long v = std::lround(x * 127.0);
    return static_cast<int8_t>(std::clamp(v, -127L, 127L));
}

void store(const Signal& s, Sample& out)
{
    out.data.resize(s.size());
    std::transform(s.begin(), s.end(), out.data.begin(), to_8bit);
}

double classic_wave(const std::string& wave, double phase, double duty)
{
    phase -= std::floor(phase);
    if (wave == "square" || wave == "pulse")
        return phase < duty ? 1.0 : -1.0;
    if (wave == "saw")
        return 2.0 * phase - 1.0;
    if (wave == "triangle")
        return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    return std::sin(2.0 * kPi * phase);
}

// The unfiltered tone: up to five detuned copies of one wave. The held sound
// repeats after `period()` samples: one cycle, or with several voices `spread`
// cycles in which every voice runs a whole number of its own, so the chorus
// loops seamlessly. An fm voice is a sine carrier whose phase a sine modulator
// at `ratio` times its pitch pushes by `index` radians; the index may fall
// from `index` to `indexend` over the head, as a struck bell or tine dulls.
class Oscillator {
public:
    Oscillator(const std::string& wave, Settings& set, int cycle, uint32_t seed) : wave_(wave)
    {
        voices_ = static_cast<int>(set.get("voices", 1));
        int spread = voices_ > 1 ? static_cast<int>(set.get("spread", 64)) : 1;
        duty_ = set.get("duty", wave == "pulse" ? 0.25 : 0.5);
        if (wave == "fm") {
            ratio_ = set.get("ratio", 2);
            index_ = set.get("index", 2);
            index_end_ = set.get("indexend", index_);
            index_decay_ = set.get("indexdecay", 0.2);
        }
        // A half-integer ratio repeats after two carrier cycles.
        int repeats = wave == "fm" && std::fmod(ratio_, 1.0) != 0 ? 2 : 1;
        period_ = static_cast<size_t>(cycle) * spread * repeats;
        Noise noise(seed);
        for (int v = 0; v < voices_; ++v) {
            cycles_.push_back((spread + 2 * v - (voices_ - 1)) * repeats);
            phases_.push_back((noise.next() + 1.0) / 2.0);
        }
    }

    size_t period() const { return period_; }

    // Half-integer ratios loop; any other ratio only in a one-shot.
    bool loops_cleanly() const { return std::fmod(2.0 * ratio_, 1.0) == 0; }

    double at(size_t i, double t) const
    {
        double sum = 0;
        double index = index_end_ +
                       (index_ - index_end_) * (index_decay_ > 0 ? std::exp(-t / index_decay_) : 0);
        for (int v = 0; v < voices_; ++v) {
            double phase = static_cast<double>(i % period_) * cycles_[v] / period_ + phases_[v];
            if (wave_ == "fm")
                sum += std::sin(2.0 * kPi * phase + index * std::sin(2.0 * kPi * ratio_ * phase));
            else
                sum += classic_wave(wave_, phase, duty_);
        }
        return sum;
    }

    // How long the index takes to settle: the head must cover it before the loop.
    double settle_time() const { return index_ != index_end_ ? 5.0 * index_decay_ : 0; }

    double ratio() const { return ratio_; }
    double index() const { return std::max(index_, index_end_); }

private:
    std::string wave_;
    int voices_ = 1;
    double duty_ = 0.5, ratio_ = 1, index_ = 0, index_end_ = 0, index_decay_ = 0;
    size_t period_ = 1;
    std::vector<int> cycles_;
    std::vector<double> phases_;
};

// Everything a tonal recipe shapes, at C2Spd samples a second.
struct Shape {
    double rate = 8363;
    double attack = kMinAttack, decay = 0, sustain = 1, gain = 0.9;
    double cutoff = 0, cutoff_start = 0, cutoff_decay = 0.1, resonance = 0;
    size_t head = 0;    // attack, decay and sweeps: the part before the loop
    size_t length = 0;  // the whole sample
    bool looped = true;

    double envelope(size_t i) const
    {
        double t = static_cast<double>(std::min(i, head)) / rate;
        if (t < attack)
            return t / attack;
        if (decay <= 0)
            return 1.0;
        return sustain + (1.0 - sustain) * std::exp(-5.0 * (t - attack) / decay);
    }

    double cutoff_at(size_t i) const
    {
        double t = static_cast<double>(std::min(i, head)) / rate;
        return cutoff + (cutoff_start - cutoff) * std::exp(-t / cutoff_decay);
    }
};

// Reads the envelope and filter settings; the head and length follow once the
// oscillator is known.
bool read_shape(Settings& set, int cycle, Shape& shape, std::string& error)
{
    shape.rate = set.get("c2spd", std::round(8363.0 * cycle / 32.0));
    if (shape.rate < 1024 || shape.rate > 65535) {
        error = "c2spd must be 1024-65535";
        return false;
    }
    shape.gain = set.get("gain", 0.9);
    shape.attack = std::max(kMinAttack, set.get("attack", 0));
    shape.decay = set.get("decay", 0);
    shape.sustain = set.get("sustain", 1);
    shape.looped = shape.sustain > 0 || shape.decay == 0;
    shape.cutoff = set.get("cutoff", 0);
    shape.cutoff_start = set.get("cutoffstart", shape.cutoff);
    shape.cutoff_decay = set.get("cutoffdecay", 0.1);
    shape.resonance = set.get("resonance", 0);
    if (shape.resonance < 0 || shape.resonance > 0.95) {
        error = "resonance must be 0-0.95";
        return false;
    }
    if (shape.cutoff_decay <= 0) {
        error = "cutoffdecay must be above 0";
        return false;
    }
    if (shape.cutoff <= 0 && shape.cutoff_start > 0) {
        error = "cutoffstart needs a cutoff";
        return false;
    }
    return true;
}

// The head runs until the envelope, the filter and the fm index have settled;
// a held tone then loops one period, a one-shot rings out its decay.
bool lay_out(const Oscillator& osc, Shape& shape, std::string& error)
{
    double sweep = shape.cutoff_start != shape.cutoff ? 5.0 * shape.cutoff_decay : 0;
    shape.head = static_cast<size_t>(
        (shape.attack + std::max({shape.decay, sweep, osc.settle_time()})) * shape.rate);
    if (shape.looped && !osc.loops_cleanly()) {
        error = "a held fm tone needs a ratio in steps of 0.5; use sustain=0 for a one-shot";
        return false;
    }
    shape.length = shape.looped
                       ? shape.head + osc.period()
                       : static_cast<size_t>((shape.attack + 1.2 * shape.decay) * shape.rate);
    if (shape.length > kMaxLength) {
        error = "the sample would be longer than 64000 samples";
        return false;
    }
    return true;
}

// Renders head, then enough held periods for the filter to settle, and keeps
// the head and the last period: the loop is the steady state, so it joins
// itself seamlessly and the head runs into it.
Signal render_tone(const Oscillator& osc, const Shape& shape)
{
    size_t period = osc.period();
    double held = static_cast<double>(shape.head) / shape.rate;
    double offset = 0;
    for (size_t i = 0; i < period; ++i)
        offset += osc.at(i, held);
    offset /= static_cast<double>(period);

    size_t settle = 0;
    if (shape.looped && shape.cutoff > 0) {
        double ring = (2.0 + 4.0 / (2.0 * (1.0 - shape.resonance))) * shape.rate / shape.cutoff;
        settle = (static_cast<size_t>(std::ceil(ring / period)) + 1) * period;
    }
    Signal s(shape.length + settle);
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(std::min(i, shape.head)) / shape.rate;
        s[i] = osc.at(i, t) - offset;
    }
    if (shape.cutoff > 0) {
        Filter f;
        for (size_t i = 0; i < s.size(); ++i) {
            f.tune(shape.cutoff_at(i), shape.rate, shape.resonance);
            s[i] = f.step(s[i]).low;
        }
    }
    if (settle > 0)
        s.erase(s.begin() + static_cast<long>(shape.head),
                s.begin() + static_cast<long>(shape.head + settle));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] *= shape.envelope(i);
    return s;
}

bool tonal(const Recipe& r, Settings& set, Sample& out, std::string& error)
{
    int cycle = static_cast<int>(set.get("cycle", 32));
    if (cycle < 2 || cycle > 250) {
        error = "cycle must be 2-250 samples";
        return false;
    }
    int voices = static_cast<int>(set.get("voices", 1));
    if (voices < 1 || voices > 5 || set.get("spread", 64) < 2 * voices) {
        error = "voices must be 1-5 and spread at least twice the voices";
        return false;
    }
    Shape shape;
    if (!read_shape(set, cycle, shape, error))
        return false;
    Oscillator osc(r.wave, set, cycle, static_cast<uint32_t>(set.get("seed", r.slot * 7919 + 1)));
    if (osc.ratio() <= 0 || osc.ratio() > 16 || osc.index() > 16) {
        error = "ratio must be above 0 and at most 16, index at most 16";
        return false;
    }
    if (!lay_out(osc, shape, error))
        return false;
    Signal s = render_tone(osc, shape);
    normalise(s, shape.gain);
    if (!shape.looped)
        fade_tail(s, 0.1);
    store(s, out);
    out.c2spd = static_cast<uint32_t>(shape.rate);
    out.looped = shape.looped;
    out.loop_begin = shape.looped ? static_cast<uint32_t>(shape.head) : 0;
    out.loop_end = shape.looped ? static_cast<uint32_t>(shape.length) : 0;
    return true;
}

// Six square waves at inharmonic ratios around `base` Hz: the ring of a cymbal.
double metal(double t, double base)
{
    static const double kRatios[] = {1.0, 1.34, 1.79, 2.41, 2.93, 3.57};
    double sum = 0;
    for (double ratio : kRatios)
        sum += std::fmod(t * base * ratio, 1.0) < 0.5 ? 1.0 : -1.0;
    return sum / 6.0;
}

// Pitch-swept sine with a click and soft saturation. `end` is the pitch the
// body settles on: tune it to the song's key. `hold` keeps the body at full
// level that many seconds before it dies away, the long boom of a 909.
Signal kick(Settings& set, double rate, Noise& noise)
{
    double start = set.get("start", 180), end = set.get("end", 50), sweep = set.get("sweep", 0.035);
    double decay = set.get("decay", 0.35), click = set.get("click", 0.2),
           drive = set.get("drive", 1.5), hold = set.get("hold", 0);
    Signal s(static_cast<size_t>((hold + decay) * rate));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / rate;
        double f = end + (start - end) * std::exp(-t / sweep);
        phase += f / rate;
        double fall = std::max(0.0, t - hold);
        double body = std::sin(2.0 * kPi * phase) * std::exp(-4.0 * fall / decay);
        double snap = click * noise.next() * std::exp(-t / 0.002);
        s[i] = std::tanh(drive * (body + snap)) / std::tanh(drive);
    }
    return s;
}

// Three layers: a drum body of one or two tuned modes that drop slightly in
// pitch, the rattle of the snares (noise, brightened by `color`), and a short
// bright `snap` for the stick; `drive` saturates the sum.
Signal snare(Settings& set, double rate, Noise& noise)
{
    double tone = set.get("tone", 180), tone2 = set.get("tone2", 0),
           tone_decay = set.get("tonedecay", 0.06);
    double decay = set.get("decay", 0.2), mix = set.get("noise", 0.7),
           color = set.get("color", 0.5);
    double snap = set.get("snap", 0.3);
    size_t n = static_cast<size_t>(decay * rate);
    Signal rattle(n), stick(n);
    for (double& x : rattle)
        x = noise.next();
    for (double& x : stick)
        x = noise.next();
    high_pass(rattle, color);
    filter(stick, Pass::High, 3000, rate);
    Signal s(n);
    double phase1 = 0, phase2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = i / rate;
        double bend = 1.0 + 0.5 * std::exp(-t / 0.01);
        phase1 += tone * bend / rate;
        phase2 += tone2 * bend / rate;
        double body =
            std::sin(2.0 * kPi * phase1) + (tone2 > 0 ? 0.6 * std::sin(2.0 * kPi * phase2) : 0);
        s[i] = (1.0 - mix) * body * std::exp(-t / tone_decay) +
               mix * rattle[i] * std::exp(-5.0 * t / decay) +
               snap * stick[i] * std::exp(-t / 0.004);
    }
    saturate(s, set.get("drive", 1));
    return s;
}

// Hands clapping a little apart: `bursts` short band-passed noise bursts about
// `spacing` seconds apart, the last one with a longer tail (the room). `air`
// mixes in the bright top of the same noise; `drive` saturates the sum.
Signal clap(Settings& set, double rate, Noise& noise)
{
    int bursts = static_cast<int>(set.get("bursts", 4));
    double spacing = set.get("spacing", 0.01), decay = set.get("decay", 0.18);
    double band = set.get("band", 1200), resonance = set.get("resonance", 0.5),
           air = set.get("air", 0.25);
    std::vector<double> starts = {0};
    while (static_cast<int>(starts.size()) < bursts)
        starts.push_back(starts.back() + spacing * (1.0 + 0.2 * noise.next()));
    Signal s(static_cast<size_t>((starts.back() + decay) * rate));
    for (double& x : s)
        x = noise.next();
    Signal top = s;
    filter(s, Pass::Band, band, rate, resonance);
    filter(top, Pass::High, 5000, rate);
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / rate, level = 0;
        for (int b = 0; b < bursts; ++b) {
            double since = t - starts[b];
            if (since < 0)
                continue;
            double fall = b + 1 == bursts ? 5.0 * since / decay : since / 0.003;
            level = std::max(level, std::min(1.0, since / 0.0005) * std::exp(-fall));
        }
        s[i] = level * (s[i] + air * top[i]);
    }
    saturate(s, set.get("drive", 1));
    return s;
}

// A cluster of metallic partials (`metal` of the mix) and noise, high-passed
// at `cutoff` Hz, with a fast decay.
Signal hihat(Settings& set, double rate, Noise& noise)
{
    double decay = set.get("decay", 0.05), mix = set.get("metal", 0.6), tune = set.get("tune", 1);
    double cutoff = set.get("cutoff", 7000);
    Signal s(static_cast<size_t>(decay * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = mix * metal(i / rate, 330.0 * tune) + (1.0 - mix) * noise.next();
    filter(s, Pass::High, cutoff, rate, 0.3);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] *= std::exp(-5.0 * i / rate / decay);
    return s;
}

// Noise through an attack/decay envelope: crashes, sweeps, breaths. `metal`
// mixes in the cymbal partials.
Signal noise_burst(Settings& set, double rate, Noise& noise)
{
    double attack = set.get("attack", 0), decay = set.get("decay", 0.5);
    double cutoff = set.get("cutoff", 0), color = set.get("color", 0);
    double mix = set.get("metal", 0), tune = set.get("tune", 1);
    Signal s(static_cast<size_t>((attack + decay) * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = mix * metal(i / rate, 330.0 * tune) + (1.0 - mix) * noise.next();
    if (color > 0)
        high_pass(s, color);
    if (cutoff > 0)
        filter(s, Pass::Low, cutoff, rate);
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / rate;
        s[i] *= t < attack ? t / attack : std::exp(-5.0 * (t - attack) / decay);
    }
    return s;
}

bool drum(const Recipe& r, Settings& set, Sample& out, std::string& error)
{
    double rate = set.get("rate", 8363), gain = set.get("gain", 0.9);
    if (rate < 1024 || rate > 65535) {
        error = "rate must be 1024-65535";
        return false;
    }
    Noise noise(static_cast<uint32_t>(set.get("seed", r.slot * 7919 + 1)));
    Signal s;
    if (r.wave == "kick")
        s = kick(set, rate, noise);
    if (r.wave == "snare")
        s = snare(set, rate, noise);
    if (r.wave == "clap") {
        double bursts = set.get("bursts", 4);
        if (bursts < 1 || bursts > 8) {
            error = "bursts must be 1-8";
            return false;
        }
        s = clap(set, rate, noise);
    }
    if (r.wave == "hihat")
        s = hihat(set, rate, noise);
    if (r.wave == "noise")
        s = noise_burst(set, rate, noise);
    if (s.size() < 16 || s.size() > kMaxLength) {
        error = "the sample must be 16-64000 samples long";
        return false;
    }
    block_dc(s, rate);
    normalise(s, gain);
    fade_tail(s, 0.05);
    store(s, out);
    out.c2spd = static_cast<uint32_t>(rate);
    return true;
}

}  // namespace

bool synthesise(const Recipe& recipe, Sample& sample, std::string& error)
{
    static const std::set<std::string> kTonal = {"square",   "pulse", "saw",
                                                 "triangle", "sine",  "fm"};
    static const std::set<std::string> kDrums = {"kick", "snare", "clap", "hihat", "noise"};
    sample = Sample{};
    sample.name = recipe.name;
    Settings set(recipe);
    int volume = static_cast<int>(set.get("volume", 64));
    if (volume < 0 || volume > 64) {
        error = "volume must be 0-64";
        return false;
    }
    sample.volume = volume;
    bool ok;
    if (kTonal.count(recipe.wave))
        ok = tonal(recipe, set, sample, error);
    else if (kDrums.count(recipe.wave))
        ok = drum(recipe, set, sample, error);
    else {
        error = "unknown wave '" + recipe.wave +
                "' (square pulse saw triangle sine fm kick snare clap hihat noise)";
        return false;
    }
    if (!ok)
        return false;
    std::string stray = set.unknown_key();
    if (!stray.empty()) {
        error = "'" + stray + "' is not a setting of " + recipe.wave;
        return false;
    }
    return true;
}

}  // namespace kob
