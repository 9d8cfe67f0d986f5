#pragma once
// The sound of one recording as the listening layer wants it: fixed-size
// blocks of mono float samples (-1 to 1) at one analysis rate, whatever the
// file's container, codec, sample rate and channel layout. The reader decodes
// as it is asked for samples, so its memory does not grow with the file.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace media {

/// What to read of a file: all of its channels mixed to one (Channel < 0),
/// or one channel of it (0 is the first).
struct TAudioSelection {
  std::string Path;
  int Channel = -1;
};

/// Several selections of one file's best audio stream read with one decode
/// (a recorder's file with a person on each channel): each comes out as its
/// own mono signal at the analysis rate, all of them in step. Otherwise it is
/// as TAudioReader below.
class TAudioChannelsReader {
 public:
  /// channels: one entry per output, a channel (0 is the first) or < 0 for
  /// all of them mixed; 1 to 64 entries.
  TAudioChannelsReader(const std::string& path, const std::vector<int>& channels, int rate);
  ~TAudioChannelsReader();
  TAudioChannelsReader(TAudioChannelsReader&&) = default;
  TAudioChannelsReader(const TAudioChannelsReader&) = delete;
  TAudioChannelsReader& operator=(const TAudioChannelsReader&) = delete;

  /// Writes up to count samples to each of outs[0 .. Outputs()-1]; returns
  /// how many (the same for every output), 0 only at the end.
  std::size_t Read(float* const* outs, std::size_t count);
  /// Passes over count samples of every output as if they had been read;
  /// returns how many, fewer only at the end. What Read gives next is what
  /// it would have given had they been read: the same samples at the same
  /// places, though a lossy codec's decoder, restarted by a long skip, may
  /// differ from them by a little in its first samples (see below).
  ///
  /// A skip of a second or more, in a stream whose packets and frames so
  /// far all had times that follow on exactly (each packet beginning where
  /// the one before it ends, each frame where the samples before it end),
  /// demuxes and drops without decoding the packets that end 0.3 s before
  /// where it lands, flushes the decoder, decodes those 0.3 s to settle it
  /// and the resampler, and places the first frame by its time. Anything
  /// else (times rounded to a coarser base, as Matroska's milliseconds,
  /// damage already met, a short skip) is decoded and dropped. The packets
  /// passed over are not checked: damage in them goes uncounted in
  /// SkippedPackets and FirstSkippedSeconds, and so do the decoder's
  /// refusals in the 0.3 s; what follows is checked as in reading. Where
  /// the packets passed over lose time (a hole in their times), the skip
  /// lands by the times, past where reading through would land by the hole.
  std::size_t Skip(std::size_t count);

  std::size_t Outputs() const;
  int Rate() const;
  int FileChannels() const;
  double StatedSeconds() const;
  double StartSeconds() const;
  long SkippedPackets() const;
  /// Packets that skips passed over without decoding them (unchecked).
  long UndecodedPackets() const;
  /// Where the first packet the decoder refused lay, in seconds from the
  /// first sample (0 where its time is not known); < 0 while none was.
  double FirstSkippedSeconds() const;
  /// True once the demuxer met damaged data before the file's end (a
  /// recording cut off mid-packet): the sound read is what came before it.
  bool BrokenOff() const;
  /// True where the stated length is the container's guess from its bit
  /// rate (an MP3 without its header): no measure of where the sound ends.
  bool LengthIsGuessed() const;
  /// The length a header claims where the demuxer would not take it: a
  /// WAV file whose data chunk reaches past the file's end (a recording cut
  /// off before its header was written again) states that chunk's seconds;
  /// 0 for every other file.
  double ClaimedSeconds() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

/// Reads the best audio stream of one file. Owns the demuxer, decoder and
/// resampler. Every failure is a TError whose sentence names what went wrong
/// (a missing or unreadable file, no sound, a channel the stream lacks, a
/// stream the libraries cannot decode).
class TAudioReader {
 public:
  TAudioReader(const TAudioSelection& what, int rate);
  ~TAudioReader();
  TAudioReader(const TAudioReader&) = delete;
  TAudioReader& operator=(const TAudioReader&) = delete;

  /// Writes up to count samples to out; returns how many, 0 only at the end.
  std::size_t Read(float* out, std::size_t count);
  /// As TAudioChannelsReader::Skip.
  std::size_t Skip(std::size_t count);

  int Rate() const;          ///< the analysis rate the samples come in
  int FileChannels() const;  ///< channels of the stream in the file
  /// The stream's length as its container states it, in seconds; 0 where it
  /// does not say (for progress, not for decisions).
  double StatedSeconds() const;
  /// Where the first sample sits on the file's own time line (the one its
  /// pictures' times are on), in seconds; 0 where the file does not say.
  double StartSeconds() const;
  /// Packets the decoder refused so far and that were skipped.
  long SkippedPackets() const;
  /// Packets Skip passed over without decoding them.
  long UndecodedPackets() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

}  // namespace media
