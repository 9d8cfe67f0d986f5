#pragma once
// Generated sound for the listening tests: voice-like tone complexes, room
// noise, clicks, and meetings of several microphones that hear each other.
// Everything is at the analysis rate and seeded, so a test is the same on
// every run.

#include <cstdint>
#include <string>
#include <vector>

#include "listen/speech_activity.h"
#include "listen/speech_segments.h"

namespace listen::test {

using TSignal = std::vector<float>;

/// A voiced sound: harmonics of f0 (falling off as a voice's do), a slow
/// pitch glide, and syllables at about 4 per second; RMS about level_db.
TSignal Voice(double seconds, double f0, double level_db, uint32_t seed);
/// White noise at level_db RMS.
TSignal Noise(double seconds, double level_db, uint32_t seed);
/// Keyboard-like clicks: bursts of a few milliseconds of broadband noise,
/// rate per second (at least 80 ms apart), each burst about level_db RMS.
TSignal Clicks(double seconds, double rate, double level_db, uint32_t seed);

/// Coughs: bursts of dark (low-passed) noise of 0.1 to 0.2 s with a sharp
/// attack, one every 0.4 s, each about level_db RMS; no pitch.
TSignal Coughs(double seconds, double level_db, uint32_t seed);
/// Mains hum: hz and its next two harmonics, level_db RMS in all.
TSignal Hum(double seconds, double hz, double level_db);
/// s through a room: the direct sound and a diffuse tail of decaying noise
/// that falls 60 dB over rt60_s, drr_db below the direct sound's energy
/// (negative: the tail is the louder), the whole as loud as s; as long as s
/// plus the tail.
TSignal Reverberate(const TSignal& s, double rt60_s, double drr_db, uint32_t seed);

/// out += gain_db of s, delayed by delay_ms, starting at at_s.
void MixInto(TSignal& out, const TSignal& s, double at_s, double gain_db = 0, double delay_ms = 0);

/// One person's turn in a generated meeting.
struct TTurn {
  std::size_t Person;
  double Start;  // s
  double Seconds;
};

/// A meeting of persons, one microphone each: every microphone hears its
/// person, every other person at bleed_db, 3 ms late, and its own room noise
/// at noise_db. Persons speak at different pitches.
std::vector<TSignal> Meeting(std::size_t persons, double seconds, const std::vector<TTurn>& turns,
                             double bleed_db, double noise_db, uint32_t seed);

/// What a room does beyond Meeting's: each microphone's gain (all it hears,
/// its noise too), each person's loudness at the source, and a reverberant
/// bleed (rt60_s > 0: the bleed through Reverberate), with if asked the
/// speaker's own voice through the room too (the near microphone's weaker
/// tail, OwnDrrDb).
struct TRoom {
  std::vector<double> MicGainDb;  // by microphone; missing: 0
  std::vector<double> PersonDb;   // by person; missing: 0
  double Rt60S = 0;
  double DrrDb = -8;
  bool OwnTail = false;
  double OwnDrrDb = 10;
};
std::vector<TSignal> Meeting(std::size_t persons, double seconds, const std::vector<TTurn>& turns,
                             double bleed_db, double noise_db, uint32_t seed, const TRoom& room);

/// Writes the signals as the channels of a 16-bit WAV file at the analysis
/// rate (the longest gives the length, the others are padded with silence).
void WriteWav(const std::string& path, const std::vector<TSignal>& channels);

/// The detector's segments of each microphone's signal, in frames, at the
/// default settings or at params.
std::vector<std::vector<TSegment>> Detect(const std::vector<TSignal>& mics);
std::vector<std::vector<TSegment>> Detect(const std::vector<TSignal>& mics,
                                          const TActivityParams& params);

/// Frames of [start, end) in seconds that a person's segments cover, over
/// the frames of the truth turns; and frames covered outside them.
struct TCoverage {
  double Hit = 0;     // share of the turn's frames covered
  int64_t Extra = 0;  // frames covered outside every turn of the person
};
TCoverage Cover(const std::vector<TSegment>& found, const std::vector<TTurn>& turns,
                std::size_t person);

}  // namespace listen::test
