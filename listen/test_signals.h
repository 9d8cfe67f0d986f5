#pragma once
// Generated sound for the listening tests: voice-like tone complexes, room
// noise, clicks, and meetings of several microphones that hear each other.
// Everything is at the analysis rate and seeded, so a test is the same on
// every run.

#include <cstdint>
#include <string>
#include <vector>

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

/// out += gain_db of s, delayed by delay_ms, starting at at_s.
void MixInto(TSignal& out, const TSignal& s, double at_s, double gain_db = 0,
             double delay_ms = 0);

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

/// Writes the signals as the channels of a 16-bit WAV file at the analysis
/// rate (the longest gives the length, the others are padded with silence).
void WriteWav(const std::string& path, const std::vector<TSignal>& channels);

/// The detector's segments of each microphone's signal, in frames.
std::vector<std::vector<TSegment>> Detect(const std::vector<TSignal>& mics);

/// Frames of [start, end) in seconds that a person's segments cover, over
/// the frames of the truth turns; and frames covered outside them.
struct TCoverage {
  double Hit = 0;    // share of the turn's frames covered
  int64_t Extra = 0; // frames covered outside every turn of the person
};
TCoverage Cover(const std::vector<TSegment>& found, const std::vector<TTurn>& turns,
                std::size_t person);

}  // namespace listen::test
