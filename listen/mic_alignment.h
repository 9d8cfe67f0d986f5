#pragma once
// Where each microphone's file sits on the first microphone's time line.
// Separate recorders start at different moments and their clocks run tens
// of ppm apart, and decoders add a priming delay no header tells; the
// analysis compares microphones frame by frame, so every file but the first
// is placed first. Every microphone hears the others' speakers (the bleed),
// so the sound of any two correlates: window by window of the recording,
// each file's offset against the first is measured with media's sound
// offset search (the whole range until one window matches clearly, then
// near the last answer), then piece by piece within the window near that
// answer; the pieces where one of the two microphones' own speakers talks
// lie the bleed's delay either side of the offset, and a robust line
// through both sides' offsets gives the offset at the start and the drift
// (TPlacement's conventions), whoever talks more.
// The files are read once, in step, at media::kAlignRate into a ring per
// file: memory is bounded by a window and the search range, not by the
// recordings' length.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "listen/aligned_reader.h"
#include "media/sound_offset.h"

namespace listen {

struct TAlignParams {
  double MaxOffsetMs = 30000;   ///< how far apart the starts may be
  double WindowSeconds = 10;    ///< of sound per measured offset
  double HopSeconds = 15;       ///< between windows' starts (at least)
  std::size_t MaxWindows = 60;  ///< on longer files the hop grows
  double NarrowRangeMs = 1000;  ///< searched around the last answer
  int NarrowMisses = 4;         ///< unclear windows in a row before the whole range again
};

/// One window's measured offset of a file against the first.
struct TWindowOffset {
  double AtSeconds = 0;   ///< the file's own time at the window's middle
  double OffsetMs = 0;    ///< the first's time minus the file's there
  double Confidence = 0;  ///< as media::TSoundOffset's
  /// Whose sound placed it: +1 the first microphone's speaker's (heard
  /// late by this file's microphone), -1 this microphone's own speaker's
  /// (heard late by the first's), 0 anyone's (the whole window).
  int Side = 0;
};

/// One clear window's phase-transform correlations, piece by piece
/// (media::CorrelatePieces), near its offset.
struct TWindowPieces {
  double AtSeconds = 0;
  double CentreMs = 0;  ///< the offset at the correlations' middle lag
  std::vector<media::TPieceCorrelation> Pieces;
};
/// The lags each side of a window's offset its pieces are correlated at:
/// more than two ways of the bleed's delay between the farthest seats.
constexpr double kPieceHalfMs = 20;

/// The windows' offsets of the two sides: the pieces where the first
/// microphone is loudest against this one (its speaker talks: within a few
/// dB of the loudest such pieces of the file) and those where this one is
/// (its own speaker), each side's correlations summed over a window. The
/// sides lie the bleed's delay later and earlier than the offset, the
/// others' speakers in between; none when the file's pieces do not show
/// both speakers apart.
std::vector<TWindowOffset> SidedOffsets(const std::vector<TWindowPieces>& windows);

/// A line offset = a + b * own time through the windows' offsets, with
/// outliers (a window where one person's echo or a noise won) dropped:
/// least squares again without the farthest window while it lies farther
/// off than three median absolute residuals (at least the floor).
struct TLineFit {
  double OffsetMs = 0;       ///< at the file's first sample
  double DriftPpm = 0;       ///< TPlacement's drift
  double OffsetErrorMs = 0;  ///< standard errors (0 with fewer than 3 windows)
  double DriftErrorPpm = 0;
  std::size_t Used = 0;  ///< windows (by their times) with an offset on the line
  /// Both sides were on the line, DelayMs apart from it each.
  bool Sided = false;
  double DelayMs = 0;
};
/// The few ms the bleed's own delay spreads the windows' offsets by (the
/// offset of a window with a's speech and one with b's differ by the sum
/// of the two ways' acoustic delays).
constexpr double kFitFloorMs = 5;
/// One window: its offset, drift 0. None: all 0. Windows of both sides
/// (TWindowOffset::Side) fit offset + drift * time + side * delay: the
/// offset lies midway between the sides, whoever talks more (their
/// offsets agree to a fraction of a ms: a floor of 1 ms).
TLineFit FitOffsetLine(const std::vector<TWindowOffset>& windows, double floor_ms = kFitFloorMs);

/// A file's placement from its clear windows and their pieces: the line
/// through the two sides' offsets (SidedOffsets) where both are on it,
/// else the line through the whole windows' offsets, the bleed's delay
/// left in.
TLineFit PlaceWindows(const std::vector<TWindowOffset>& clear,
                      const std::vector<TWindowPieces>& pieces);

/// The windows' offsets of sources 1..n-1 against source 0, from their
/// sound at media::kAlignRate fed in step. Holds a ring per source of a
/// window and the search range.
class TOffsetTracker {
 public:
  /// measured[s]: whether source s is searched (source 0 is the reference).
  TOffsetTracker(const std::vector<bool>& measured, const TAlignParams& params,
                 double stated_seconds);
  ~TOffsetTracker();
  TOffsetTracker(const TOffsetTracker&) = delete;
  TOffsetTracker& operator=(const TOffsetTracker&) = delete;

  /// The next samples of every source: counts[s] of blocks[s] (fewer than
  /// the most, or 0: the source has ended; silence from there on).
  void Push(const std::vector<const float*>& blocks, const std::vector<std::size_t>& counts);
  /// The first sample a window still to be measured needs, of any source:
  /// the samples before it may be passed over (see Skip).
  long long NeededFrom() const;
  /// Passes over the next count samples of every source unread: skipped[s]
  /// of them were there (fewer: the source ended within them). Only samples
  /// before NeededFrom() may be passed over; they read as silence.
  void Skip(long long count, const std::vector<std::size_t>& skipped);
  long long Pushed() const { return pushed_; }
  /// Measures the windows still open once every source has ended.
  void Finish();
  const std::vector<TWindowOffset>& Windows(std::size_t source) const;
  /// The clear windows' pieces.
  const std::vector<TWindowPieces>& Pieces(std::size_t source) const;

 private:
  struct TSource;
  void Measure(TSource& s, bool finishing);
  std::vector<float> Take(const TSource& s, long long from, long long to) const;

  TAlignParams params_;
  std::vector<TSource> sources_;
  long long pushed_ = 0;  // samples pushed of every source, silence included
  long long valid_from_ = 0;  // the ring holds nothing before (a skip's end)
  long long window_ = 0, hop_ = 0, capacity_ = 0;
};

/// What alignment found for one file.
struct TFileAlignment {
  std::string Path;
  TPlacement Placement;
  double OffsetErrorMs = 0;
  double DriftErrorPpm = 0;
  std::size_t Windows = 0;      ///< measured
  std::size_t WindowsUsed = 0;  ///< clear and on the line
  double Confidence = 0;        ///< the median of the used windows'
  double StartSeconds = 0;      ///< where the file says its first sample lies
  bool Correlated = false;      ///< some window matched the first file clearly
  bool ByHand = false;
  /// Not a regular file (a pipe, a device): its sound is read once, by the
  /// analysis, so it is not searched, nor are the others when it is the
  /// first.
  bool ReadOnce = false;
};

/// Places files 1..n-1 on file 0's time line (file 0 gets offset and drift
/// 0). by_hand_ms[f]: an offset given by hand, used as it is (drift 0, the
/// file not searched). A file that matches in no window lies at its stated
/// start (against the first's; starts farther apart than the search range
/// are no file's own, and count as 0), drift 0. Throws the readers' TError.
/// Files that are not regular files are not opened (TFileAlignment::ReadOnce).
std::vector<TFileAlignment> AlignFiles(const std::vector<std::string>& paths,
                                       const std::vector<std::optional<double>>& by_hand_ms,
                                       const TAlignParams& params);

}  // namespace listen
