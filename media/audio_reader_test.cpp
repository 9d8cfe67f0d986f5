#include "media/audio_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/test_media_files.h"
#include "platform/error.h"

namespace {

using media::TAudioReader;
using media::TAudioSelection;
using media_test::Make;
using media_test::PathOf;

constexpr int kRate = 16000;

std::vector<float> ReadAllSamples(const std::string& path, int channel = -1, int rate = kRate,
                                  std::size_t block = 4096) {
  TAudioReader reader({path, channel}, rate);
  std::vector<float> all;
  std::vector<float> buffer(block);
  for (;;) {
    const std::size_t n = reader.Read(buffer.data(), buffer.size());
    if (n == 0) break;
    EXPECT_LE(n, block);
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  }
  return all;
}

// Sign changes of a steady sine: twice its frequency per second.
int ZeroCrossings(const std::vector<float>& s, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
  return n;
}

std::string ErrorOf(const TAudioSelection& what, int rate = kRate) {
  try {
    TAudioReader reader(what, rate);
    return "";
  } catch (const TError& e) {
    return e.what();
  }
}

std::string Sine(int frequency, int rate, double seconds, int channels = 1) {
  return "-f lavfi -i sine=frequency=" + std::to_string(frequency) +
         ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) + " -ac " +
         std::to_string(channels);
}

// Whatever the codec, container and rate, a second of a 440 Hz sine comes out
// as a second of samples at the analysis rate, still at 440 Hz.
TEST(AudioReader, ResamplesEveryFormatToTheAnalysisRate) {
  static const struct {
    const char* name;
    int rate;
    const char* codec;
    double length_slack;  // seconds the encoder's padding may add or take
  } kCases[] = {
      {"s8k.wav", 8000, "", 0.0005},
      {"s44.wav", 44100, "", 0.0005},
      {"s48.wav", 48000, "", 0.0005},
      {"s16.wav", 16000, "", 0.0001},
      {"s44.flac", 44100, "", 0.0005},
      {"s44.mp3", 44100, "-c:a libmp3lame -b:a 128k", 0.06},
      {"s48.opus", 48000, "-c:a libopus -b:a 64k", 0.03},
      {"s48.m4a", 48000, "-c:a aac -b:a 128k", 0.06},
      {"s44stereo.mkv", 44100, "-ac 2 -c:a flac", 0.0005},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.name, Sine(440, c.rate, 1.0) + " " + c.codec);
    const std::vector<float> s = ReadAllSamples(path);
    EXPECT_NEAR(1.0, s.size() / double(kRate), c.length_slack);
    // Away from the ends, where lossy codecs fade in and out.
    const int crossings = ZeroCrossings(s, kRate / 10, kRate * 9 / 10);
    EXPECT_NEAR(0.8 * 880, crossings, 3);
    TAudioReader reader({path, -1}, kRate);
    EXPECT_EQ(kRate, reader.Rate());
    EXPECT_NEAR(1.0, reader.StatedSeconds(), 0.1);
  }
}

TEST(AudioReader, ReadsTheSoundOfAVideo) {
  const std::string path =
      Make("video.mp4", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 " +
                            Sine(1000, 48000, 1.0) + " -c:v libx264 -c:a aac -shortest");
  const std::vector<float> s = ReadAllSamples(path);
  EXPECT_NEAR(1.0, s.size() / double(kRate), 0.06);
  EXPECT_NEAR(0.8 * 2000, ZeroCrossings(s, kRate / 10, kRate * 9 / 10), 3);
}

// The resampler must not move the sound in time: a click half a second into
// a 44.1 kHz file is half a second into the samples.
TEST(AudioReader, KeepsTheTimeOfAClick) {
  const std::string path =
      Make("click.wav", "-f lavfi -i aevalsrc=exprs='if(eq(n\\,22050)\\,0.9\\,0)':s=44100:d=1");
  const std::vector<float> s = ReadAllSamples(path);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > std::fabs(s[peak])) peak = i;
  EXPECT_NEAR(8000.0, double(peak), 1.0);
}

// The block size the caller asks for changes nothing in what comes out.
TEST(AudioReader, BlocksOfAnySizeGiveTheSameSamples) {
  const std::string path = Make("blocks.flac", Sine(440, 44100, 0.5));
  const std::vector<float> whole = ReadAllSamples(path, -1, kRate, 1 << 20);
  for (std::size_t block : {1, 7, 1000, 4096}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(whole, ReadAllSamples(path, -1, kRate, block));
  }
}

// Left a 440 Hz sine, right a softer 1000 Hz one.
std::string TwoChannels() {
  return Make("stereo.wav",
              "-f lavfi -i aevalsrc=exprs='0.5*sin(2*PI*440*t)|0.3*sin(2*PI*1000*t)':s=48000:d=1");
}

TEST(AudioReader, PicksOneChannelOrMixesThemAll) {
  const std::string path = TwoChannels();
  const std::vector<float> left = ReadAllSamples(path, 0);
  const std::vector<float> right = ReadAllSamples(path, 1);
  const std::vector<float> mix = ReadAllSamples(path, -1);
  EXPECT_NEAR(0.8 * 880, ZeroCrossings(left, kRate / 10, kRate * 9 / 10), 3);
  EXPECT_NEAR(0.8 * 2000, ZeroCrossings(right, kRate / 10, kRate * 9 / 10), 3);
  ASSERT_EQ(left.size(), mix.size());
  ASSERT_EQ(right.size(), mix.size());
  double worst = 0;
  for (std::size_t i = 0; i < mix.size(); ++i)
    worst = std::max(worst, std::fabs(mix[i] - (left[i] + right[i]) / 2.0));
  EXPECT_LT(worst, 1e-4);
  EXPECT_EQ(2, TAudioReader({path, 1}, kRate).FileChannels());
}

// One decode gives every selection asked for, each as its own reader gives it.
TEST(AudioChannelsReader, GivesEachSelectionAsItsOwnReaderDoes) {
  const std::string path = TwoChannels();
  const std::vector<int> channels = {1, -1, 0, 1};
  media::TAudioChannelsReader reader(path, channels, kRate);
  EXPECT_EQ(channels.size(), reader.Outputs());
  EXPECT_EQ(2, reader.FileChannels());
  std::vector<std::vector<float>> got(channels.size());
  std::vector<std::vector<float>> block(channels.size(), std::vector<float>(1000));
  std::vector<float*> outs;
  for (auto& b : block) outs.push_back(b.data());
  while (const std::size_t n = reader.Read(outs.data(), 1000))
    for (std::size_t o = 0; o < channels.size(); ++o)
      got[o].insert(got[o].end(), block[o].begin(), block[o].begin() + n);
  for (std::size_t o = 0; o < channels.size(); ++o) {
    SCOPED_TRACE(o);
    const std::vector<float> alone = ReadAllSamples(path, channels[o]);
    ASSERT_EQ(alone.size(), got[o].size());
    // The resampler may take another vector path for several planes.
    for (std::size_t i = 0; i < alone.size(); ++i) ASSERT_NEAR(alone[i], got[o][i], 1e-6) << i;
  }
  const auto error = [&](const std::vector<int>& asked) -> std::string {
    try {
      media::TAudioChannelsReader r(path, asked, kRate);
      return "";
    } catch (const TError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(path + ": channel 3 asked for, the sound has 2", error({0, 3, 1}));
  EXPECT_EQ(path + ": between 1 and 64 selections of its sound can be read at once", error({}));
  EXPECT_EQ(path + ": between 1 and 64 selections of its sound can be read at once",
            error(std::vector<int>(65, 0)));
}

TEST(AudioReader, RefusesWhatItCannotRead) {
  const std::string text = PathOf("notes.txt");
  std::ofstream(text) << "This is a note, not a recording.\n";
  const std::string empty = PathOf("empty.wav");
  std::ofstream(empty).flush();
  const std::string video =
      Make("silent.mp4", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v libx264");
  const std::string stereo = TwoChannels();
  const std::string missing = PathOf("missing.wav");
  const std::string slow = Make("slow.wav", "-f lavfi -i sine=duration=1 -ar 500");
  // Names that the libraries would otherwise take for protocols.
  const std::string url = "http://127.0.0.1:9/" + PathOf("stereo.wav");
  const std::string concat = "concat:" + stereo + "|" + stereo;
  static const std::string kFolder = media_test::Folder();
  struct TCase {
    std::string path;
    int channel;
    const char* error;  // after "<path>: "
  };
  const std::vector<TCase> kCases = {
      {missing, -1, "no such file"},
      {missing + "/x.wav", -1, "no such file"},
      {kFolder, -1, "cannot be read"},
      {text, -1, "not a media file the FFmpeg libraries decode"},
      {empty, -1, "not a media file the FFmpeg libraries decode"},
      {video, -1, "has no sound"},
      {stereo, 2, "channel 2 asked for, the sound has 2"},
      {stereo, 5, "channel 5 asked for, the sound has 2"},
      {slow, -1, "its sound's rate of 500 Hz cannot be used"},
      {url, -1, "no such file"},
      {concat, -1, "no such file"},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.path + ": " + c.error, ErrorOf({c.path, c.channel}));
  }
  EXPECT_EQ("an analysis rate of 0 Hz cannot be used", ErrorOf({stereo, -1}, 0));
}

// A recording cut off (a full disk, a crash) is read up to where it ends.
TEST(AudioReader, ReadsATruncatedFileUpToItsEnd) {
  static const struct {
    const char* name;
    const char* codec;
  } kCases[] = {{"long.wav", ""}, {"long.flac", ""}, {"long.mp3", "-c:a libmp3lame"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string whole = Make(c.name, Sine(440, 44100, 2.0) + " " + c.codec);
    const std::string cut = media_test::Truncated(whole, std::string("cut-") + c.name, 0.5);
    const std::vector<float> s = ReadAllSamples(cut);
    // Headers take a share of the bytes, so half the file is a little less
    // than half the sound.
    const double seconds = s.size() / double(kRate);
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 1.05);
    EXPECT_NEAR((seconds - 0.2) * 880, ZeroCrossings(s, kRate / 10, s.size() - kRate / 10), 3);
  }
}

// Garbage in the middle of a stream costs the packets it hit, not the file.
TEST(AudioReader, SkipsDamagedPackets) {
  const std::string whole = Make("damaged.mp3", Sine(440, 44100, 2.0) + " -c:a libmp3lame");
  std::fstream f(whole, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(0, std::ios::end);
  const long size = static_cast<long>(f.tellp());
  f.seekp(size / 2);
  for (int i = 0; i < 2000; ++i) f.put(static_cast<char>((i * 97 + 13) & 0xff));
  f.close();
  const std::vector<float> s = ReadAllSamples(whole);
  // The 2000 bytes hold an eighth of a second at 128 kbit/s; the frames that
  // lean on them for their bits go too.
  EXPECT_GT(s.size() / double(kRate), 1.6);
  EXPECT_LT(s.size() / double(kRate), 2.05);
}

// What the reader tells of a cut or damaged file, so that its user can say
// where the sound ends or breaks: a cut file reads short of its stated
// length (a length guessed from the bit rate is no measure of that, but a
// WAV header's claim is), and a refused packet in the middle is placed.
TEST(AudioReader, TellsWhereTheSoundBreaks) {
  static const struct {
    const char* name;
    const char* args;
    double share;  // of the bytes kept; 1: garbage written into the middle
    bool guessed;
    double claimed;  // s
  } kCases[] = {
      {"tell.wav", "", 0.5, true, 4.0},
      {"tell.flac", "", 0.5, false, 0},
      {"tell.mp3", "-c:a libmp3lame", 0.5, false, 0},
      {"tell-noxing.mp3", "-c:a libmp3lame -write_xing 0", 0.5, true, 0},
      {"tell-garbage.mp3", "-c:a libmp3lame", 1, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = Make(c.name, Sine(440, 44100, 4.0) + " " + c.args);
    if (c.share < 1) {
      path = media_test::Truncated(path, std::string("cut-") + c.name, c.share);
    } else {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(0, std::ios::end);
      f.seekp(static_cast<long>(f.tellp()) / 2);
      for (int i = 0; i < 2000; ++i) f.put(static_cast<char>((i * 97 + 13) & 0xff));
    }
    media::TAudioChannelsReader reader(path, {-1}, kRate);
    std::vector<float> block(kRate);
    float* out = block.data();
    std::size_t read = 0;
    while (const std::size_t n = reader.Read(&out, block.size())) read += n;
    EXPECT_EQ(c.guessed, reader.LengthIsGuessed());
    EXPECT_NEAR(c.claimed, reader.ClaimedSeconds(), 0.01);
    EXPECT_FALSE(reader.BrokenOff());
    if (c.share == 1) {
      EXPECT_GT(reader.SkippedPackets(), 0);
      EXPECT_NEAR(2.0, reader.FirstSkippedSeconds(), 0.3);
    } else {
      EXPECT_LT(read / double(kRate), 2.1);
      if (!c.guessed) {
        EXPECT_NEAR(4.0, reader.StatedSeconds(), 0.1);
      }
    }
  }
}

// An AAC stream whose every frame is garbage after its header: the demuxer
// finds the frames, the decoder refuses each one.
TEST(AudioReader, RefusesSoundOfWhichNoPacketDecodes) {
  const std::string path = Make("garbled.aac", Sine(440, 44100, 1.0) + " -c:a aac");
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  int frames = 0;
  for (std::size_t at = 0; at + 7 <= bytes.size(); ++frames) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    ASSERT_EQ(0xFF, byte(0));  // every frame starts with the ADTS sync word
    const std::size_t length = ((byte(3) & 3u) << 11) | (byte(4) << 3) | (byte(5) >> 5);
    ASSERT_GE(length, 7u);
    for (std::size_t i = 7; i < length && at + i < bytes.size(); ++i) bytes[at + i] = '\xff';
    at += length;
  }
  ASSERT_GT(frames, 10);
  f.seekp(0);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  EXPECT_EQ(path + ": its sound cannot be decoded", ErrorOf({path, -1}));
}

// What a reader gives for a plan of skips and reads, the samples read one
// after the other, each output in its plane.
struct TSkipRun {
  std::vector<std::vector<float>> Read;
  std::vector<std::size_t> Skipped;  // what each skip returned
  long Undecoded = 0;
  long Refused = 0;
};

TSkipRun ReadWithSkips(const std::string& path, const std::vector<int>& channels,
                       const std::vector<std::pair<std::size_t, std::size_t>>& plan,
                       int rate = kRate) {
  media::TAudioChannelsReader reader(path, channels, rate);
  TSkipRun run;
  run.Read.resize(channels.size());
  std::vector<std::vector<float>> block(channels.size(), std::vector<float>(4096));
  std::vector<float*> outs;
  for (auto& b : block) outs.push_back(b.data());
  for (const auto& [skip, read] : plan) {
    run.Skipped.push_back(reader.Skip(skip));
    for (std::size_t left = read; left > 0;) {
      const std::size_t n = reader.Read(outs.data(), std::min(left, block[0].size()));
      if (n == 0) break;
      for (std::size_t o = 0; o < channels.size(); ++o)
        run.Read[o].insert(run.Read[o].end(), block[o].begin(), block[o].begin() + n);
      left -= n;
    }
  }
  run.Undecoded = reader.UndecodedPackets();
  run.Refused = reader.SkippedPackets();
  return run;
}

// The lag (within +-8 samples) at which got best matches want from at.
int BestLag(const std::vector<float>& want, std::size_t at, const std::vector<float>& got,
            std::size_t from, std::size_t length) {
  int best = 0;
  double best_sum = -1e300;
  for (int lag = -8; lag <= 8; ++lag) {
    double sum = 0;
    for (std::size_t i = 16; i + 16 < length; ++i)
      sum += double(want[at + i + lag]) * got[from + i];
    if (sum > best_sum) best_sum = sum, best = lag;
  }
  return best;
}

// A rising tone (200 Hz up by 10 Hz a second, a different wave at every
// place) with a click each 7 s.
std::string Chirp(int rate, int seconds, int channels = 1) {
  std::string wave =
      "0.4*sin(2*PI*(200*t+5*t*t))+if(eq(mod(n\\," + std::to_string(7 * rate) + ")\\,0)\\,0.5\\,0)";
  std::string exprs = wave;
  for (int c = 1; c < channels; ++c) exprs += "|0.5*sin(2*PI*(300*t+3*t*t))";
  return "-f lavfi -i aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) +
         ":d=" + std::to_string(seconds);
}

// The largest difference of two runs of samples, and their difference's
// root mean square.
struct TDifference {
  float Worst = 0;
  double Rms = 0;
};

TDifference Compare(const float* a, const float* b, std::size_t n) {
  TDifference d;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float e = std::fabs(a[i] - b[i]);
    d.Worst = std::max(d.Worst, e);
    sum += double(e) * e;
  }
  d.Rms = n > 0 ? std::sqrt(sum / n) : 0;
  return d;
}

// Skip(n) then Read(m) gives what Read(n + m) gives from its n-th sample on,
// for every container and codec, short skips and long, at both analysis
// rates: the same samples at the same places (the best lag is 0). A long
// skip flushes the decoder and starts it 0.3 s before where it lands; PCM,
// FLAC and MP3 (once its reservoir and overlap are refilled) then give the
// very same samples, Opus the same to within float rounding. AAC's noise
// substitution draws its noise from the decoder's random generator, which a
// skip leaves elsewhere in its sequence, so the bands it fills with noise
// (here around the clicks) differ in waveform though not in level: a few
// hundredths in a sample at worst, a thousandth in the mean. Matroska and
// WebM keep times in milliseconds, which neither a FLAC frame of 4608
// samples at 44.1 kHz nor Opus's 312 samples of priming are a whole number
// of: such streams are decoded all the way.
TEST(AudioChannelsReader, SkipsToWhereReadingWouldHaveBeen) {
  constexpr int kSeconds = 310;
  static const struct {
    const char* name;
    const char* args;
    int rate;
    int channels;
    bool passes_over;       // long skips go without decoding
    TDifference tolerance;  // of the samples after skips, against reading through
  } kCases[] = {
      {"skip48.wav", "", 48000, 2, true, {0, 0}},
      {"skip.flac", "", 44100, 1, true, {0, 0}},
      {"skip.mp3", "-c:a libmp3lame -b:a 128k", 44100, 1, true, {0, 0}},
      {"skip-noxing.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0", 44100, 1, true, {0, 0}},
      {"skip.aac", "-c:a aac -b:a 128k", 48000, 1, true, {0.05f, 1e-3}},
      {"skip.ogg", "-c:a libopus -b:a 64k", 48000, 1, true, {1e-6f, 1e-7}},
      {"skip.opus", "-c:a libopus -b:a 64k", 48000, 1, true, {1e-6f, 1e-7}},
      {"skip.mp4", "-c:a aac -b:a 128k", 44100, 1, true, {0.05f, 1e-3}},
      {"skip.mkv", "-c:a flac", 44100, 1, false, {0, 0}},
      {"skip.webm", "-c:a libopus -b:a 64k", 48000, 1, false, {1e-6f, 1e-7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The tone is made once per rate and channels, and encoded from there.
    const std::string tone = "chirp" + std::to_string(c.rate) + "x" + std::to_string(c.channels);
    const std::string source = Make(tone + ".wav", Chirp(c.rate, kSeconds, c.channels));
    const std::string path = Make(c.name, "-i " + source + " " + c.args);
    const std::vector<int> channels =
        c.channels > 1 ? std::vector<int>{1, -1} : std::vector<int>{-1};
    for (const std::size_t rate : {16000, 8000}) {
      SCOPED_TRACE(rate);
      const auto read = [&](const std::vector<std::pair<std::size_t, std::size_t>>& plan) {
        return ReadWithSkips(path, channels, plan, static_cast<int>(rate));
      };
      const TSkipRun whole = read({{0, (kSeconds + 1) * rate}});
      const std::size_t total = whole.Read[0].size();
      ASSERT_GT(total, (kSeconds - 1) * rate);
      const auto expect_close = [&](const std::vector<float>& got, std::size_t from,
                                    const std::vector<float>& want, std::size_t at, std::size_t n) {
        const TDifference d = Compare(got.data() + from, want.data() + at, n);
        EXPECT_LE(d.Worst, c.tolerance.Worst);
        EXPECT_LE(d.Rms, c.tolerance.Rms);
        EXPECT_EQ(0, BestLag(want, at, got, from, n));
      };
      for (const double skip : {0.1, 10.0, 300.0}) {
        SCOPED_TRACE(skip);
        const std::size_t n = std::size_t(skip * rate);
        const TSkipRun run = read({{n, 2 * rate}});
        EXPECT_EQ(n, run.Skipped[0]);
        EXPECT_EQ(skip > 1 && c.passes_over, run.Undecoded > 0);
        EXPECT_EQ(0, run.Refused);
        for (std::size_t o = 0; o < channels.size(); ++o) {
          SCOPED_TRACE(o);
          ASSERT_EQ(2 * rate, run.Read[o].size());
          expect_close(run.Read[o], 0, whole.Read[o], n, 2 * rate);
        }
      }
      // The alignment's way: 10 s windows every 15 s, then past the end.
      const std::size_t window = 10 * rate;
      std::vector<std::pair<std::size_t, std::size_t>> plan(20, {5 * rate, window});
      plan.push_back({kSeconds * rate, 0});
      const TSkipRun windows = read(plan);
      ASSERT_EQ(20 * window, windows.Read[0].size());
      for (std::size_t w = 0; w < 20; ++w) {
        SCOPED_TRACE(w);
        expect_close(windows.Read[0], w * window, whole.Read[0], (w * 15 + 5) * rate, window);
      }
      EXPECT_EQ(c.passes_over, windows.Undecoded > 0);
      // What was there past the last window, and no more.
      EXPECT_EQ(total - 300 * rate, windows.Skipped.back());
      const TSkipRun beyond = read({{total - rate, 0}, {SIZE_MAX, rate}});
      EXPECT_EQ(rate, beyond.Skipped[1]);
      EXPECT_TRUE(beyond.Read[0].empty());
    }
  }
}

// Damage after a long skip is found and placed as in reading. Damage read
// before it makes the frames' times disagree with the samples read, so the
// skip decodes all the way and lands where reading through would; damage
// inside what a skip passes over goes unseen.
TEST(AudioChannelsReader, KeepsItsChecksAcrossASkip) {
  const std::string path = Make("skip-damaged.mp3", Chirp(44100, 30) + " -c:a libmp3lame");
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(0, std::ios::end);
  const long size = static_cast<long>(f.tellp());
  // At 5 s and at 20 s of the 30.
  for (const long at : {size / 6, size * 2 / 3}) {
    f.seekp(at);
    for (int i = 0; i < 2000; ++i) f.put(static_cast<char>((i * 97 + 13) & 0xff));
  }
  f.close();
  const TSkipRun whole = ReadWithSkips(path, {-1}, {{0, 40 * kRate}});
  static const struct {
    std::size_t read;  // s, before the skip
    std::size_t skip;  // s
    bool undecoded;
    double first_refused;  // s
  } kCases[] = {
      {0, 10, true, 20.0},  // over the first damage, unseen
      {7, 8, false, 5.0},   // after the first damage: decoded all the way
      {0, 2, true, 5.0},    // short of the first damage
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.read);
    media::TAudioChannelsReader reader(path, {-1}, kRate);
    std::vector<float> got(c.read * kRate + kRate);
    float* out = got.data();
    EXPECT_EQ(c.read * kRate, reader.Read(&out, c.read * kRate));
    EXPECT_EQ(c.skip * kRate, reader.Skip(c.skip * kRate));
    EXPECT_EQ(c.undecoded, reader.UndecodedPackets() > 0);
    out = got.data() + c.read * kRate;
    EXPECT_EQ(std::size_t(kRate), reader.Read(&out, kRate));
    if (!c.undecoded) {
      const std::size_t at = (c.read + c.skip) * kRate;
      EXPECT_EQ(0.0f, Compare(got.data() + c.read * kRate, whole.Read[0].data() + at, kRate).Worst);
    }
    std::vector<float> rest(kRate);
    out = rest.data();
    while (reader.Read(&out, rest.size()) > 0) {
    }
    EXPECT_GT(reader.SkippedPackets(), 0);
    EXPECT_NEAR(c.first_refused, reader.FirstSkippedSeconds(), 0.5);
  }
}

}  // namespace
