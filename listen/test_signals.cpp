/*
 * Builds synthetic microphone signals whose speech is known in advance and scores the detector on
 * them. The generators return mono signals at kAnalysisRate, and Meeting renders each turn and
 * mixes it into its speaker's microphone directly and into the others as delayed bleed. Detect
 * feeds such microphones through a TSpeechActivity frame by frame, and Cover compares one person's
 * segments with the turns that were mixed in. Random numbers come only from generators seeded by
 * the caller, so a call with the same arguments gives the same signal again.
 */
#include "listen/test_signals.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "listen/speech_activity.h"

namespace listen::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Decibels to an amplitude factor, not a power one: -20 dB gives 0.1.
double Gain(double db) { return std::pow(10.0, db / 20.0); }

std::size_t Samples(double seconds) {
  return static_cast<std::size_t>(std::lround(std::max(0.0, seconds) * kAnalysisRate));
}

// Sets the RMS over the whole signal, its pauses included, so sounding parts end up louder than
// level_db. An empty or all-zero signal is left alone, as the gain would divide by zero.
void ScaleTo(TSignal& s, double level_db) {
  double power = 0;
  for (float x : s) power += double(x) * x;
  if (s.empty() || power <= 0) return;
  const double g = Gain(level_db) / std::sqrt(power / double(s.size()));
  for (float& x : s) x = static_cast<float>(x * g);
}

}  // namespace

TSignal Voice(double seconds, double f0, double level_db, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> syllable_length(0.15, 0.3);
  TSignal s(Samples(seconds));
  double phase = 0;
  // Syllables: raised-cosine envelopes with short pauses between them.
  double syllable_start = 0, syllable_end = syllable_length(random);
  double next_start = syllable_end + 0.05;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kAnalysisRate;
    if (t >= next_start) {
      syllable_start = next_start;
      syllable_end = syllable_start + syllable_length(random);
      // Pauses after the first last 30 to 99 ms.
      next_start = syllable_end + 0.03 + 0.07 * (random() % 100) / 100.0;
    }
    double envelope = 0;
    if (t < syllable_end) {
      const double x = (t - syllable_start) / (syllable_end - syllable_start);
      envelope = 0.5 - 0.5 * std::cos(2 * kPi * x);
    }
    const double f = f0 * (1.0 + 0.08 * std::sin(2 * kPi * 0.7 * t));
    // The phase is summed sample by sample because the pitch swings by 8 percent; computing it as
    // f * t would make it run wrong as f changes.
    phase += 2 * kPi * f / kAnalysisRate;
    double v = 0;
    // Harmonics stop below 3800 Hz, well under half the rate, so none alias. At a pitch of 120 Hz
    // that is 31 of them.
    for (int h = 1; h * f < 3800; ++h) {
      // A vowel-like spectrum: a peak near 500 Hz and one near 1500 Hz.
      const double fh = h * f;
      const double formants = 1.0 / (1.0 + std::pow((fh - 500) / 200, 2)) +
                              0.5 / (1.0 + std::pow((fh - 1500) / 300, 2));
      v += (0.2 + formants) / h * std::sin(h * phase);
    }
    s[i] = static_cast<float>(envelope * v);
  }
  ScaleTo(s, level_db);
  return s;
}

TSignal Noise(double seconds, double level_db, uint32_t seed) {
  std::mt19937 random(seed);
  // The standard deviation of zero-mean noise is its RMS, so the level is right on average without
  // ScaleTo.
  std::normal_distribution<float> normal(0.0f, static_cast<float>(Gain(level_db)));
  TSignal s(Samples(seconds));
  for (float& x : s) x = normal(random);
  return s;
}

TSignal Clicks(double seconds, double rate, double level_db, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, static_cast<float>(Gain(level_db)));
  // Keys are struck at least 80 ms apart, at random beyond that.
  std::exponential_distribution<double> gap(1.0 / std::max(0.001, 1.0 / rate - 0.08));
  TSignal s(Samples(seconds));
  for (double t = gap(random); t < seconds; t += 0.08 + gap(random)) {
    const std::size_t begin = Samples(t);
    const std::size_t length = Samples(0.003 + 0.004 * (random() % 100) / 100.0);
    for (std::size_t i = 0; i < length && begin + i < s.size(); ++i)
      s[begin + i] += normal(random) * static_cast<float>(1.0 - double(i) / length);
  }
  return s;
}

TSignal Coughs(double seconds, double level_db, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  TSignal s(Samples(seconds));
  double low = 0;
  // A burst lasts less than 0.2 s, so one is begun only where it fits whole: 1.2 s holds three, at
  // 0.05, 0.45 and 0.85 s.
  for (double t = 0.05; t + 0.2 < seconds; t += 0.4) {
    const std::size_t begin = Samples(t);
    const std::size_t length = Samples(0.1 + 0.1 * (random() % 100) / 100.0);
    for (std::size_t i = 0; i < length && begin + i < s.size(); ++i) {
      const double x = double(i) / double(length);
      low += 0.3 * (normal(random) - low);  // a one-pole low-pass: dark, as a cough is
      // The attack is over after a fortieth of the burst, 2.5 ms of 100, and the decay reaches
      // about 5 percent at its end.
      s[begin + i] = static_cast<float>(std::min(1.0, 40 * x) * std::exp(-3 * x) * low);
    }
  }
  // Each burst at level_db: the bursts take about 0.15 of every 0.4 s.
  ScaleTo(s, level_db + 10 * std::log10(0.15 / 0.4));
  return s;
}

TSignal Hum(double seconds, double hz, double level_db) {
  TSignal s(Samples(seconds));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kAnalysisRate;
    s[i] = static_cast<float>(std::sin(2 * kPi * hz * t) + 0.6 * std::sin(4 * kPi * hz * t) +
                              0.4 * std::sin(6 * kPi * hz * t));
  }
  ScaleTo(s, level_db);
  return s;
}

TSignal Reverberate(const TSignal& s, double rt60_s, double drr_db, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  // The tail at a quarter of the rate's resolution: every fourth sample,
  // which keeps the convolution cheap and the tail diffuse all the same.
  constexpr std::size_t kStep = 4;
  const std::size_t n = Samples(rt60_s) / kStep;
  std::vector<double> tail(n);
  double energy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The exponent is ln 1000, so the amplitude falls to a thousandth, 60 dB, over the n taps that
    // span rt60_s.
    tail[i] = normal(random) * std::exp(-6.907755 * double(i) / double(n));
    energy += tail[i] * tail[i];
  }
  // The whole as loud as the direct sound alone was.
  const double whole = 1.0 / std::sqrt(1.0 + std::pow(10.0, -drr_db / 10));
  const double scale = whole * std::sqrt(std::pow(10.0, -drr_db / 10) / std::max(energy, 1e-30));
  TSignal out(s.size() + n * kStep, 0.0f);
  for (std::size_t i = 0; i < s.size(); ++i) {
    out[i] += static_cast<float>(whole * s[i]);
    // The pauses of Voice are exact zeros, so skipping them saves the whole inner loop there.
    if (s[i] == 0.0f) continue;
    for (std::size_t k = 1; k < n; ++k)
      out[i + k * kStep] += static_cast<float>(s[i] * tail[k] * scale);
  }
  return out;
}

// Adds to what is already in out and never lengthens it: whatever runs past the end, such as a
// reverberant tail, is cut off.
void MixInto(TSignal& out, const TSignal& s, double at_s, double gain_db, double delay_ms) {
  const std::size_t begin = Samples(at_s + delay_ms / 1000.0);
  const float g = static_cast<float>(Gain(gain_db));
  for (std::size_t i = 0; i < s.size() && begin + i < out.size(); ++i) out[begin + i] += g * s[i];
}

std::vector<TSignal> Meeting(std::size_t persons, double seconds, const std::vector<TTurn>& turns,
                             double bleed_db, double noise_db, uint32_t seed) {
  return Meeting(persons, seconds, turns, bleed_db, noise_db, seed, TRoom());
}

std::vector<TSignal> Meeting(std::size_t persons, double seconds, const std::vector<TTurn>& turns,
                             double bleed_db, double noise_db, uint32_t seed, const TRoom& room) {
  // Persons or microphones beyond the end of a list get 0 dB, so an empty list changes nothing.
  auto at = [](const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; };
  std::vector<TSignal> mics;
  for (std::size_t p = 0; p < persons; ++p)
    mics.push_back(Noise(seconds, noise_db, seed + 100 + p));
  uint32_t turn_seed = seed;
  for (const TTurn& turn : turns) {
    // Pitch tells the persons apart, 110, 155 and 200 Hz for the first three, and the rising seed
    // gives each turn its own syllables.
    const TSignal voice = Voice(turn.Seconds, 110.0 + 45.0 * turn.Person,
                                -20 + at(room.PersonDb, turn.Person), ++turn_seed);
    const TSignal bleed =
        room.Rt60S > 0 ? Reverberate(voice, room.Rt60S, room.DrrDb, turn_seed + 500) : voice;
    const TSignal own = room.Rt60S > 0 && room.OwnTail
                            ? Reverberate(voice, room.Rt60S, room.OwnDrrDb, turn_seed + 700)
                            : voice;
    for (std::size_t m = 0; m < persons; ++m) {
      if (m == turn.Person)
        MixInto(mics[m], own, turn.Start);
      else
        MixInto(mics[m], bleed, turn.Start, bleed_db, 3.0);
    }
  }
  // The gain comes after all mixing, so it moves a microphone's noise, own voice and bleed
  // together: at +10 dB, noise of -60 dB becomes -50.
  for (std::size_t m = 0; m < persons; ++m) {
    const float g = static_cast<float>(Gain(at(room.MicGainDb, m)));
    for (float& x : mics[m]) x *= g;
  }
  return mics;
}

void WriteWav(const std::string& path, const std::vector<TSignal>& channels) {
  std::size_t frames = 0;
  for (const auto& c : channels) frames = std::max(frames, c.size());
  const uint32_t n = static_cast<uint32_t>(channels.size());
  const uint32_t data = static_cast<uint32_t>(frames * n * 2);
  std::string out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
  };
  auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) out += char((v >> (8 * i)) & 0xff);
  };
  out += "RIFF";
  // The size field counts what follows it: 36 more header bytes and the samples.
  u32(36 + data);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(n);
  u32(kAnalysisRate);
  u32(kAnalysisRate * n * 2);
  u16(n * 2);
  u16(16);
  out += "data";
  u32(data);
  for (std::size_t i = 0; i < frames; ++i)
    for (const auto& c : channels) {
      // Shorter channels are padded with silence. Clamping comes before the conversion, since a
      // sample beyond full scale would not fit 16 bits.
      const float x = i < c.size() ? std::clamp(c[i], -1.0f, 1.0f) : 0.0f;
      u16(static_cast<uint16_t>(static_cast<int16_t>(std::lrint(x * 32767.0f))));
    }
  std::ofstream(path, std::ios::binary) << out;
}

std::vector<std::vector<TSegment>> Detect(const std::vector<TSignal>& mics) {
  return Detect(mics, TActivityParams());
}

std::vector<std::vector<TSegment>> Detect(const std::vector<TSignal>& mics,
                                          const TActivityParams& params) {
  TSpeechActivity activity(mics.size(), params);
  std::size_t longest = 0;
  for (const auto& m : mics) longest = std::max(longest, m.size());
  const TSignal silence(kFrameSamples, 0.0f);
  std::vector<const float*> frames(mics.size());
  // Only whole frames are pushed. A last part frame of the longest microphone is dropped, and that
  // of a shorter one is replaced by silence.
  for (std::size_t at = 0; at + kFrameSamples <= longest; at += kFrameSamples) {
    for (std::size_t p = 0; p < mics.size(); ++p)
      frames[p] = at + kFrameSamples <= mics[p].size() ? mics[p].data() + at : silence.data();
    activity.Push(frames);
  }
  activity.Finish();
  return activity.Segments();
}

TCoverage Cover(const std::vector<TSegment>& found, const std::vector<TTurn>& turns,
                std::size_t person) {
  auto in_turn = [&](int64_t frame) {
    // A frame is judged by its centre: frame 100 stands for 1.005 s, so it belongs to a turn that
    // starts at 1.0 s.
    const double t = (frame + 0.5) * kFrameMs / 1000.0;
    for (const TTurn& turn : turns)
      if (turn.Person == person && t >= turn.Start && t < turn.Start + turn.Seconds) return true;
    return false;
  };
  auto covered = [&](int64_t frame) {
    for (const TSegment& s : found)
      if (frame >= s.Start && frame < s.End) return true;
    return false;
  };
  int64_t last = 0;
  for (const TTurn& turn : turns)
    last = std::max<int64_t>(last, std::lround((turn.Start + turn.Seconds) * 1000 / kFrameMs));
  // Segments may outlast the last turn, and those frames must still count as Extra.
  for (const TSegment& s : found) last = std::max(last, s.End);
  int64_t turn_frames = 0, hit = 0;
  TCoverage c;
  for (int64_t f = 0; f < last; ++f) {
    const bool t = in_turn(f), s = covered(f);
    turn_frames += t;
    hit += t && s;
    c.Extra += !t && s;
  }
  // Hit is 0 for a person without turns, while Extra still counts every frame found for them.
  c.Hit = turn_frames ? double(hit) / double(turn_frames) : 0;
  return c;
}

}  // namespace listen::test
