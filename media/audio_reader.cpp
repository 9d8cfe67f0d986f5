#include "media/audio_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <numeric>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "media/av_handles.h"
#include "media/media_input.h"
#include "platform/error.h"

namespace media {

namespace {

// Sample rates outside this range are no recording's, whether asked for or
// stated by a file; a file stating 1 Hz would otherwise make each of its
// samples thousands at the analysis rate.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
// The resampler's filter length (its default is 32). Half the time of
// reading 48 kHz sound at 16 kHz goes into this filter; the shorter one
// damps a 9 kHz tone by 21 dB instead of 43 and a 7 kHz one by 1.6 dB
// instead of 0: only the top octave under the analysis rate's Nyquist
// frequency changes, above the bands that levels and voice detection weigh.
constexpr int kFilterSize = 16;
// The resampler's limit on channels, in and out.
constexpr std::size_t kMaxOutputs = 64;
// A decoder being drained returns its last frames and then says it has
// ended; one that keeps failing instead is given up after this many tries.
constexpr int kMaxDrainErrors = 64;
// A skip this long or longer passes over packets without decoding them; a
// shorter one decodes and drops (it would save little).
constexpr double kJumpSeconds = 1.0;
// What a skip decodes ahead of where it lands, so that the decoder (an
// MDCT's overlap, an MP3's bit reservoir, Opus's 80 ms of pre-roll) and the
// resampler's filter have settled by then.
constexpr int kWarmUpMs = 300;
// The resampler restarted after a skip is given its first input sample where
// an output sample falls on an input one, so that its outputs sit where the
// unbroken reader's do; rates whose grids meet less often than this (in
// input samples, as a share of their rate) are not skipped so.
constexpr int kMaxGridShare = 10;
// The longest skip taken as asked (years at any rate); a longer one stops
// there, past every sound's end.
constexpr std::size_t kMostSkip = std::size_t(1) << 40;
// A skip drops packets only once this many, from the first, each began
// where the one before it ended: times rounded to a coarser base (Matroska's
// milliseconds) show within the first few.
constexpr long kMinTimedPackets = 8;

uint32_t LittleEndian32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The seconds of sound a RIFF WAVE header's data chunk claims (its size over
// the format's bytes per second), from the file's first bytes; 0 where they
// do not say (not a WAVE file, a recorder's placeholder size).
double WavHeaderSeconds(const std::string& path) {
  // A pipe's header went by with its sound, and opening it again would wait
  // for another writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char head[1 << 16];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return 0;
  uint32_t byte_rate = 0;
  for (std::size_t at = 12; at + 8 <= n;) {
    const uint32_t size = LittleEndian32(head + at + 4);
    if (std::memcmp(head + at, "fmt ", 4) == 0 && at + 20 <= n)
      byte_rate = LittleEndian32(head + at + 16);
    if (std::memcmp(head + at, "data", 4) == 0)
      return byte_rate > 0 && size > 0 && size != 0xFFFFFFFFu ? double(size) / byte_rate : 0;
    at += 8 + std::size_t(size) + (size & 1);
  }
  return 0;
}

AVChannelLayout LayoutOf(const AVChannelLayout& given) {
  AVChannelLayout layout{};
  if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &given) < 0)
    av_channel_layout_default(&layout, given.nb_channels);
  return layout;
}

}  // namespace

struct TAudioChannelsReader::TImpl {
  std::string Path;
  std::vector<int> Channels;  // per output: a channel, or < 0 for all mixed
  int Rate = 0;
  TMediaInput Input;
  int StreamIndex = -1;
  AVStream* Stream = nullptr;
  TCodecContext Decoder;
  TPacket Packet;
  TFrame Frame;

  // The resampler is made for the frames' format, rate and channels, and
  // made again should they change within the stream.
  TResampler Resampler;
  int InFormat = -1;
  int InRate = 0;
  int InChannels = 0;

  // Converted samples not yet handed out, one plane per output; Produced is
  // the index (at the analysis rate, from the first sample) just past the
  // last of them, and samples before DropUntil are dropped as they come.
  std::vector<std::vector<float>> Pending;
  std::size_t Taken = 0;
  int64_t Produced = 0;
  int64_t DropUntil = 0;
  bool DemuxEnded = false;
  bool DrainSent = false;
  bool DecoderEnded = false;
  bool Ended = false;
  int DrainErrors = 0;

  // What places a frame by its time: the first frame's time (stream time
  // base) and rate, the input samples from it the resampler was given, and
  // whether every frame so far began where the samples before it end and
  // every packet had a time and a length and began where the one before it
  // ended (NextPts). A skip passes over packets only while both hold, so
  // that it lands where reading would have.
  int64_t StartTs = AV_NOPTS_VALUE;
  int TimedRate = 0;
  int64_t InSamples = 0;
  bool FramesTimed = false;
  bool PacketsTimed = true;
  long TimedPackets = 0;
  int64_t NextPts = AV_NOPTS_VALUE;
  // A skip's packets still to be decoded (read past the dropped ones), and
  // its state: the next frame is placed by its time (Relocating), and the
  // decoder's refusals before the target are its warm-up's, not counted.
  std::deque<TPacket> Held;
  bool Relocating = false;
  bool WarmingUp = false;
  int64_t RelocatePts = AV_NOPTS_VALUE;  // the first held packet's
  long Undecoded = 0;
  long Skipped = 0;
  double FirstSkipped = -1;  // s from the first sample; < 0: none skipped
  bool BrokenOff = false;
  int64_t LastPts = AV_NOPTS_VALUE;  // of the last packet given to the decoder
  bool Started = false;
  double Start = 0;

  [[noreturn]] void Fail(const std::string& what) const { MediaFail(Path, what); }

  void CheckChannel(int channels) const {
    // The resampler mixes at most this many channels in.
    if (channels > static_cast<int>(kMaxOutputs))
      Fail("has " + std::to_string(channels) + " channels; at most " + std::to_string(kMaxOutputs) +
           " channels can be read");
    for (int c : Channels)
      if (c >= channels)
        Fail("channel " + std::to_string(c) + " asked for, the sound has " +
             std::to_string(channels));
  }

  std::size_t Available() const { return Pending[0].size() - Taken; }

  void CheckRate(int rate) const {
    if (rate < kMinRate || rate > kMaxRate)
      Fail("its sound's rate of " + std::to_string(rate) + " Hz cannot be used");
  }

  void OpenDecoder() {
    const AVCodec* codec = nullptr;
    StreamIndex = av_find_best_stream(Input.Format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (StreamIndex == AVERROR_STREAM_NOT_FOUND) {
      // A sound stream whose parameters no frame could tell is not chosen.
      for (unsigned i = 0; i < Input.Format->nb_streams; ++i)
        if (Input.Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
          Fail("its sound cannot be decoded");
      Fail("has no sound");
    }
    if (StreamIndex < 0 || !codec) Fail("not a media file the FFmpeg libraries decode");
    Stream = Input.Format->streams[StreamIndex];
    // Only the sound is demuxed further; the pictures are not even read out.
    for (unsigned i = 0; i < Input.Format->nb_streams; ++i)
      if (static_cast<int>(i) != StreamIndex) Input.Format->streams[i]->discard = AVDISCARD_ALL;
    Decoder.reset(avcodec_alloc_context3(codec));
    if (!Decoder) Fail("cannot be read");
    if (avcodec_parameters_to_context(Decoder.get(), Stream->codecpar) < 0)
      Fail("not a media file the FFmpeg libraries decode");
    Decoder->pkt_timebase = Stream->time_base;
    if (avcodec_open2(Decoder.get(), codec, nullptr) < 0)
      Fail("not a media file the FFmpeg libraries decode");
    // Where the stream's header does not say (its first frames did not
    // decode), the frames are checked as they come.
    const int channels = Decoder->ch_layout.nb_channels;
    if (channels > 0) CheckChannel(channels);
    Packet.reset(av_packet_alloc());
    Frame.reset(av_frame_alloc());
    if (!Packet || !Frame) Fail("cannot be read");
  }

  // A resampler from the frame's form to one plane of float per output at
  // the analysis rate, the channels mixed (or one picked) for each by its
  // matrix before it resamples.
  void MakeResampler(const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    CheckChannel(channels);
    CheckRate(frame.sample_rate);
    AVChannelLayout in_layout = LayoutOf(frame.ch_layout);
    const int outputs = static_cast<int>(Channels.size());
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, outputs);
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_FLTP, Rate, &in_layout,
                                         static_cast<AVSampleFormat>(frame.format),
                                         frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    TResampler resampler(raw);
    if (made < 0 || !resampler) Fail("cannot be read");
    std::vector<double> matrix(static_cast<std::size_t>(outputs) * channels, 0.0);
    for (int o = 0; o < outputs; ++o) {
      double* row = matrix.data() + static_cast<std::size_t>(o) * channels;
      if (Channels[o] < 0)
        std::fill(row, row + channels, 1.0 / channels);
      else
        row[Channels[o]] = 1.0;
    }
    if (av_opt_set_int(resampler.get(), "filter_size", kFilterSize, 0) < 0 ||
        swr_set_matrix(resampler.get(), matrix.data(), channels) < 0 ||
        swr_init(resampler.get()) < 0)
      Fail("not a media file the FFmpeg libraries decode");
    Resampler = std::move(resampler);
    InFormat = frame.format;
    InRate = frame.sample_rate;
    InChannels = channels;
  }

  // Runs the resampler on count input samples (none: empties it) into Pending.
  void Convert(const uint8_t** data, int count) {
    const int room = swr_get_out_samples(Resampler.get(), count);
    if (room < 0) Fail("cannot be read");
    if (room == 0) return;
    const std::size_t before = Pending[0].size();
    uint8_t* planes[kMaxOutputs];
    for (std::size_t o = 0; o < Pending.size(); ++o) {
      Pending[o].resize(before + room);
      planes[o] = reinterpret_cast<uint8_t*>(Pending[o].data() + before);
    }
    const int made = swr_convert(Resampler.get(), planes, room, data, count);
    if (made < 0) Fail("cannot be read");
    const std::size_t drop =
        DropUntil > Produced
            ? static_cast<std::size_t>(std::min<int64_t>(made, DropUntil - Produced))
            : 0;
    Produced += made;
    if (Produced >= DropUntil) WarmingUp = false;
    // Decoders of lossy codecs may overshoot full scale a little.
    for (std::vector<float>& plane : Pending) {
      plane.resize(before + made);
      plane.erase(plane.begin() + before, plane.begin() + before + drop);
      for (std::size_t i = before; i < plane.size(); ++i)
        plane[i] = std::min(1.0f, std::max(-1.0f, plane[i]));
    }
  }

  // Where the first frame after a skip's flush goes: the resampler starts
  // afresh at the first of its input samples on which an output sample
  // falls, that output's index is Produced. Returns how many of the frame's
  // samples come before that one; -1 where all of them do.
  int Place(const AVFrame& frame) {
    const AVRational tb = Stream->time_base;
    const int rate = frame.sample_rate;
    const int64_t ts =
        frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : RelocatePts;
    Relocating = false;
    if (ts == AV_NOPTS_VALUE || rate != TimedRate) {
      // Nothing to place it by exactly: the nearest output sample.
      FramesTimed = false;
      Produced = ts == AV_NOPTS_VALUE
                     ? DropUntil
                     : std::min(DropUntil, av_rescale_q(ts - StartTs, tb, {1, Rate}));
      return 0;
    }
    const int64_t at = av_rescale_q(ts - StartTs, tb, {1, rate});
    const int common = std::gcd(rate, Rate);
    const int64_t step = rate / common;
    int64_t first = at / step;
    if (first * step < at) ++first;
    if (first * step - at >= frame.nb_samples) {
      Relocating = true;
      return -1;
    }
    InSamples = first * step;
    // A frame past the target (a hole in the times of the warm-up's
    // packets) follows on at the target, as reading through would have it.
    Produced = std::min(DropUntil, first * (Rate / common));
    return static_cast<int>(first * step - at);
  }

  // Sets up a skip to output index target: reads and drops the packets that
  // end a warm-up before it and flushes the decoder, or returns false where
  // that could not land exactly (the skip then decodes all the way).
  bool Jump(int64_t target) {
    if (!FramesTimed || !PacketsTimed || DemuxEnded || !Resampler || !Held.empty()) return false;
    if (InRate / std::gcd(InRate, Rate) > InRate / kMaxGridShare) return false;
    const AVRational tb = Stream->time_base;
    const int64_t warm = av_rescale_q(kWarmUpMs, {1, 1000}, tb);
    const int64_t limit = StartTs + av_rescale_q(target, {1, Rate}, tb) - warm;
    long dropped = 0;
    for (;;) {
      TPacket packet(av_packet_alloc());
      if (!packet) Fail("cannot be read");
      const int got = av_read_frame(Input.Format.get(), packet.get());
      if (got == AVERROR_EOF || got == AVERROR_INVALIDDATA) {
        DemuxEnded = true;
        BrokenOff = got == AVERROR_INVALIDDATA;
        break;
      }
      if (got < 0) Fail("cannot be read");
      if (packet->stream_index != StreamIndex) continue;
      NotePacket(*packet);
      const int64_t begins = packet->pts;
      Held.push_back(std::move(packet));
      // Decoded from here on: what was dropped (if anything) is placed by
      // its frames' times.
      if (!PacketsTimed) break;
      // The last warm-up's packets are kept even so, for a skip that meets
      // the end: they give the sound's last samples where reading would.
      const int64_t keep_from = std::min(limit, begins - warm);
      while (TimedPackets >= kMinTimedPackets && Held.size() > 1 &&
             Held.front()->pts + Held.front()->duration < keep_from) {
        Held.pop_front();
        ++dropped;
      }
      if (begins >= limit) break;
    }
    // With nothing dropped, the held packets follow on from the decoder's.
    if (dropped == 0) return false;
    Undecoded += dropped;
    avcodec_flush_buffers(Decoder.get());
    Resampler.reset();
    DrainSent = false;
    DecoderEnded = false;
    DrainErrors = 0;
    Relocating = true;
    WarmingUp = true;
    RelocatePts = Held.empty() ? AV_NOPTS_VALUE : Held.front()->pts;
    return true;
  }

  void TakeFrame(const AVFrame& frame) {
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0) return;
    const int64_t ts = frame.best_effort_timestamp;
    const AVRational tb = Stream->time_base;
    if (!Started) {
      // The decoder has already dropped an encoder's priming samples and
      // moved the frame's time past them.
      Started = true;
      const int64_t t = ts != AV_NOPTS_VALUE ? ts : Stream->start_time;
      if (t != AV_NOPTS_VALUE) Start = t * av_q2d(tb);
      StartTs = ts;
      TimedRate = frame.sample_rate;
      FramesTimed = ts != AV_NOPTS_VALUE;
    }
    int offset = 0;
    if (Relocating) {
      offset = Place(frame);
      if (offset < 0) return;
    } else if (FramesTimed) {
      FramesTimed = ts != AV_NOPTS_VALUE && frame.sample_rate == TimedRate &&
                    av_rescale_q(ts - StartTs, tb, {1, TimedRate}) == InSamples;
    }
    InSamples += frame.nb_samples - offset;
    if (!Resampler || frame.format != InFormat || frame.sample_rate != InRate ||
        frame.ch_layout.nb_channels != InChannels) {
      if (Resampler) Convert(nullptr, 0);
      MakeResampler(frame);
    }
    const uint8_t* data[kMaxOutputs];
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? frame.ch_layout.nb_channels : 1;
    const std::size_t skip = static_cast<std::size_t>(offset) * av_get_bytes_per_sample(format) *
                             (planar ? 1 : frame.ch_layout.nb_channels);
    for (int p = 0; p < planes; ++p) data[p] = frame.extended_data[p] + skip;
    Convert(data, frame.nb_samples - offset);
  }

  // Counts a packet the decoder refused, and notes where the first one lay.
  // A decoder flushed by a skip may refuse what leans on the packets it did
  // not see: that is not the file's damage.
  void Refused() {
    if (WarmingUp) return;
    if (++Skipped == 1 && LastPts != AV_NOPTS_VALUE)
      FirstSkipped = std::max(0.0, LastPts * av_q2d(Stream->time_base) - Start);
  }

  // Checks that the packet follows on from the one before it in time.
  void NotePacket(const AVPacket& packet) {
    const bool timed = packet.pts != AV_NOPTS_VALUE && packet.duration > 0;
    if (!timed || (NextPts != AV_NOPTS_VALUE && packet.pts != NextPts)) PacketsTimed = false;
    if (PacketsTimed) ++TimedPackets;
    NextPts = timed ? packet.pts + packet.duration : AV_NOPTS_VALUE;
  }

  // noted: the packet went through NotePacket already (a skip's held one).
  void Send(AVPacket* packet, bool noted = false) {
    if (packet->pts != AV_NOPTS_VALUE) LastPts = packet->pts;
    if (!noted) NotePacket(*packet);
    const int sent = avcodec_send_packet(Decoder.get(), packet);
    if (sent == AVERROR(ENOMEM)) Fail("cannot be read");
    if (sent < 0) Refused();
  }

  // Gives the decoder its next packet of our stream (a skip's held ones
  // first), or tells it the end.
  void Feed() {
    if (!Held.empty()) {
      Send(Held.front().get(), true);
      Held.pop_front();
      return;
    }
    while (!DemuxEnded) {
      const int got = av_read_frame(Input.Format.get(), Packet.get());
      if (got == AVERROR_EOF || got == AVERROR_INVALIDDATA) {
        // The end, or a damaged tail: what came before it is the sound.
        DemuxEnded = true;
        BrokenOff = got == AVERROR_INVALIDDATA;
        break;
      }
      if (got < 0) Fail("cannot be read");
      if (Packet->stream_index != StreamIndex) {
        av_packet_unref(Packet.get());
        continue;
      }
      Send(Packet.get());
      av_packet_unref(Packet.get());
      return;
    }
    if (!DrainSent) {
      DrainSent = true;
      if (avcodec_send_packet(Decoder.get(), nullptr) < 0) DecoderEnded = true;
      return;
    }
    // A draining decoder answers with frames and then its end; an error
    // here is counted so that a broken one cannot keep us turning.
    if (++DrainErrors > kMaxDrainErrors) DecoderEnded = true;
  }

  // Decodes until there are samples to hand out or the sound has ended.
  bool Fill() {
    for (std::vector<float>& plane : Pending) plane.clear();
    Taken = 0;
    while (Pending[0].empty() && !Ended) {
      if (DecoderEnded) {
        if (Resampler) Convert(nullptr, 0);
        Ended = true;
        break;
      }
      const int got = avcodec_receive_frame(Decoder.get(), Frame.get());
      if (got == 0) {
        TakeFrame(*Frame);
        av_frame_unref(Frame.get());
        continue;
      }
      if (got == AVERROR_EOF) {
        DecoderEnded = true;
        continue;
      }
      if (got != AVERROR(EAGAIN)) Refused();
      Feed();
    }
    return !Pending[0].empty();
  }

  // The index of the next sample Read would hand out.
  int64_t Position() const { return Produced - static_cast<int64_t>(Available()); }
};

TAudioChannelsReader::TAudioChannelsReader(const std::string& path,
                                           const std::vector<int>& channels, int rate)
    : Impl(new TImpl) {
  Impl->Path = path;
  if (rate < kMinRate || rate > kMaxRate)
    throw TError("an analysis rate of " + std::to_string(rate) + " Hz cannot be used");
  if (channels.empty() || channels.size() > kMaxOutputs)
    MediaFail(path, "between 1 and " + std::to_string(kMaxOutputs) +
                        " selections of its sound can be read at once");
  Impl->Channels = channels;
  Impl->Pending.resize(channels.size());
  Impl->Rate = rate;
  Impl->Input = OpenMediaInput(path);
  Impl->OpenDecoder();
  // The first samples are decoded at once, so that a file without any
  // decodable sound fails here, before anything was made of it.
  if (!Impl->Fill()) Impl->Fail(Impl->Skipped > 0 ? "its sound cannot be decoded" : "has no sound");
}

TAudioChannelsReader::~TAudioChannelsReader() = default;

std::size_t TAudioChannelsReader::Read(float* const* outs, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (Impl->Available() == 0 && !Impl->Fill()) break;
    const std::size_t n = std::min(count - done, Impl->Available());
    for (std::size_t o = 0; o < Impl->Pending.size(); ++o)
      std::copy_n(Impl->Pending[o].data() + Impl->Taken, n, outs[o] + done);
    Impl->Taken += n;
    done += n;
  }
  return done;
}

std::size_t TAudioChannelsReader::Skip(std::size_t count) {
  TImpl& r = *Impl;
  const std::size_t near = std::min(count, r.Available());
  r.Taken += near;
  if (near == count) return count;
  const int64_t before = r.Position() - static_cast<int64_t>(near);
  // Past any sound's end, yet small enough for its time in any time base.
  const int64_t target =
      r.Position() + static_cast<int64_t>(std::min<std::size_t>(count - near, kMostSkip));
  r.DropUntil = target;
  if (static_cast<double>(target - r.Position()) >= kJumpSeconds * r.Rate) r.Jump(target);
  r.Fill();
  return static_cast<std::size_t>(r.Position() - before);
}

std::size_t TAudioChannelsReader::Outputs() const { return Impl->Channels.size(); }

int TAudioChannelsReader::Rate() const { return Impl->Rate; }

int TAudioChannelsReader::FileChannels() const {
  return Impl->InChannels > 0 ? Impl->InChannels : Impl->Decoder->ch_layout.nb_channels;
}

double TAudioChannelsReader::StatedSeconds() const {
  const AVStream* s = Impl->Stream;
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return s->duration * av_q2d(s->time_base);
  const AVFormatContext* f = Impl->Input.Format.get();
  if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
    return static_cast<double>(f->duration) / AV_TIME_BASE;
  return 0;
}

double TAudioChannelsReader::StartSeconds() const { return Impl->Start; }

long TAudioChannelsReader::SkippedPackets() const { return Impl->Skipped; }

long TAudioChannelsReader::UndecodedPackets() const { return Impl->Undecoded; }

double TAudioChannelsReader::FirstSkippedSeconds() const {
  return Impl->Skipped > 0 ? std::max(0.0, Impl->FirstSkipped) : -1;
}

bool TAudioChannelsReader::BrokenOff() const { return Impl->BrokenOff; }

bool TAudioChannelsReader::LengthIsGuessed() const {
  return Impl->Input.Format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

double TAudioChannelsReader::ClaimedSeconds() const {
  // The WAVE demuxer takes a data chunk's size only where it fits the file,
  // and guesses the length from the file's size otherwise.
  const AVFormatContext* f = Impl->Input.Format.get();
  if (!LengthIsGuessed() || std::strcmp(f->iformat->name, "wav") != 0) return 0;
  return WavHeaderSeconds(Impl->Path);
}

// One selection is the many-selection reader with one output.
struct TAudioReader::TImpl {
  TAudioChannelsReader Reader;
};

TAudioReader::TAudioReader(const TAudioSelection& what, int rate)
    : Impl(new TImpl{TAudioChannelsReader(what.Path, {what.Channel}, rate)}) {}

TAudioReader::~TAudioReader() = default;

std::size_t TAudioReader::Read(float* out, std::size_t count) {
  return Impl->Reader.Read(&out, count);
}

std::size_t TAudioReader::Skip(std::size_t count) { return Impl->Reader.Skip(count); }

int TAudioReader::Rate() const { return Impl->Reader.Rate(); }
int TAudioReader::FileChannels() const { return Impl->Reader.FileChannels(); }
double TAudioReader::StatedSeconds() const { return Impl->Reader.StatedSeconds(); }
double TAudioReader::StartSeconds() const { return Impl->Reader.StartSeconds(); }
long TAudioReader::SkippedPackets() const { return Impl->Reader.SkippedPackets(); }
long TAudioReader::UndecodedPackets() const { return Impl->Reader.UndecodedPackets(); }

}  // namespace media
