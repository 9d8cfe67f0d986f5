#include "media/audio_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "events/error.h"
#include "media/av_handles.h"
#include "media/media_input.h"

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

  // Converted samples not yet handed out, one plane per output.
  std::vector<std::vector<float>> Pending;
  std::size_t Taken = 0;
  bool DemuxEnded = false;
  bool DecoderEnded = false;
  bool Ended = false;
  int DrainErrors = 0;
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
      Fail("has " + std::to_string(channels) + " channels; at most " +
           std::to_string(kMaxOutputs) + " channels can be read");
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
    // Decoders of lossy codecs may overshoot full scale a little.
    for (std::vector<float>& plane : Pending) {
      plane.resize(before + made);
      for (std::size_t i = before; i < plane.size(); ++i)
        plane[i] = std::min(1.0f, std::max(-1.0f, plane[i]));
    }
  }

  void TakeFrame(const AVFrame& frame) {
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0) return;
    if (!Started) {
      // The decoder has already dropped an encoder's priming samples and
      // moved the frame's time past them.
      Started = true;
      const int64_t t = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp
                                                                      : Stream->start_time;
      if (t != AV_NOPTS_VALUE) Start = t * av_q2d(Stream->time_base);
    }
    if (!Resampler || frame.format != InFormat || frame.sample_rate != InRate ||
        frame.ch_layout.nb_channels != InChannels) {
      if (Resampler) Convert(nullptr, 0);
      MakeResampler(frame);
    }
    Convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  }

  // Counts a packet the decoder refused, and notes where the first one lay.
  void Skip() {
    if (++Skipped == 1 && LastPts != AV_NOPTS_VALUE)
      FirstSkipped = std::max(0.0, LastPts * av_q2d(Stream->time_base) - Start);
  }

  // Gives the decoder its next packet of our stream, or tells it the end.
  void Feed() {
    if (DemuxEnded) {
      // A draining decoder answers with frames and then its end; an error
      // here is counted so that a broken one cannot keep us turning.
      if (++DrainErrors > kMaxDrainErrors) DecoderEnded = true;
      return;
    }
    for (;;) {
      const int got = av_read_frame(Input.Format.get(), Packet.get());
      if (got == AVERROR_EOF || got == AVERROR_INVALIDDATA) {
        // The end, or a damaged tail: what came before it is the sound.
        DemuxEnded = true;
        BrokenOff = got == AVERROR_INVALIDDATA;
        if (avcodec_send_packet(Decoder.get(), nullptr) < 0) DecoderEnded = true;
        return;
      }
      if (got < 0) Fail("cannot be read");
      if (Packet->stream_index != StreamIndex) {
        av_packet_unref(Packet.get());
        continue;
      }
      if (Packet->pts != AV_NOPTS_VALUE) LastPts = Packet->pts;
      const int sent = avcodec_send_packet(Decoder.get(), Packet.get());
      av_packet_unref(Packet.get());
      if (sent == AVERROR(ENOMEM)) Fail("cannot be read");
      if (sent < 0) Skip();
      return;
    }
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
      if (got != AVERROR(EAGAIN)) Skip();
      Feed();
    }
    return !Pending[0].empty();
  }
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

int TAudioReader::Rate() const { return Impl->Reader.Rate(); }
int TAudioReader::FileChannels() const { return Impl->Reader.FileChannels(); }
double TAudioReader::StatedSeconds() const { return Impl->Reader.StatedSeconds(); }
double TAudioReader::StartSeconds() const { return Impl->Reader.StartSeconds(); }
long TAudioReader::SkippedPackets() const { return Impl->Reader.SkippedPackets(); }

}  // namespace media
