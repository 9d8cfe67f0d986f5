// avalign: where each camera file starts on the microphones' time line, and
// what the file is (frame rate, size, length), as one JSON object on stdout.
// The offsets come from cross-correlating each camera's own sound with the
// microphones' mixed sound; a camera without sound takes --offset. Errors
// are one line "avalign: <sentence>" on stderr, status 1, nothing on stdout.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/audio_reader.h"
#include "media/media_probe.h"
#include "media/sound_offset.h"
#include "platform/error.h"
#include "platform/options.h"

namespace {

constexpr double kDefaultMaxOffsetSeconds = 30;
constexpr double kLongestMaxOffsetSeconds = 600;
// An offset option beyond a day is a typing error, not a recording.
constexpr double kLongestOffsetSeconds = 86400;
// The cameras' sound is compared over their first minutes: enough for any
// meeting's talk to show its pattern, and it bounds the memory and time.
constexpr double kAnalysisSeconds = 300;

struct TAlignOptions {
  double MaxOffsetSeconds = kDefaultMaxOffsetSeconds;
  std::vector<std::string> Mics;
  std::vector<std::string> Cameras;
  std::map<std::string, double> Offsets;  // camera file as given -> seconds
};

[[noreturn]] void Fail(const std::string& sentence) { throw TError(sentence); }

// A decimal number of seconds, the whole text of it.
bool ParseSeconds(const std::string& text, double* out) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' ||
                        text[0] == '+' || text[0] == '.'))
    return false;
  if (text.find_first_of("xXnN") != std::string::npos) return false;  // hex, nan, inf
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// --mic takes PATH or NAME=PATH; a path that exists as written is a path.
std::string MicPath(const std::string& value) {
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos || IsFile(value)) return value;
  if (value.substr(0, equals).find('/') != std::string::npos) return value;
  return value.substr(equals + 1);
}

// A number as the usage text shows it: 30, not 30.000000.
std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The command line's table; its setters fill o.
void AddOptions(TOptions& table, TAlignOptions& o) {
  table.SetSynopsis(
      "usage: avalign [--max-offset SECONDS] [--offset CAMERA_FILE=SECONDS]...\n"
      "               --mic PATH [--mic PATH]... CAMERA_FILE...\n");
  table.SetDescription(
      "Writes, as JSON on standard output, each camera file's frame rate, size and\n"
      "length, and where it starts on the microphones' time line, found by\n"
      "cross-correlating the camera's sound with the microphones' sound.\n");
  table.SetWidth(80);
  table.Add({"--mic", "[NAME=]PATH",
             "a microphone's recording; several are mixed, and so are the channels of one file "
             "(the name is ignored)",
             "", [&o](const std::string& value) {
               const std::string path = MicPath(value);
               if (path.empty()) Fail("--mic " + value + " names no file");
               o.Mics.push_back(path);
             }});
  table.Add({"--offset", "FILE=SECONDS",
             "the camera's start on the microphones' time line, given instead of searched (for "
             "a camera without sound); later than the microphones is positive",
             "", [&o](const std::string& value) {
               const std::size_t at = value.rfind('=');
               double seconds = 0;
               if (at == std::string::npos || at == 0)
                 Fail("--offset " + value + ": give CAMERA_FILE=SECONDS");
               const std::string file = value.substr(0, at);
               if (!ParseSeconds(value.substr(at + 1), &seconds) ||
                   std::fabs(seconds) > kLongestOffsetSeconds)
                 Fail("--offset " + value + ": SECONDS must be a number of seconds");
               if (!o.Offsets.emplace(file, seconds).second)
                 Fail("--offset names " + file + " twice");
             }});
  table.Add({"--max-offset", "SECONDS", "how far apart the starts may be",
             Shown(o.MaxOffsetSeconds), [&o](const std::string& value) {
               double seconds = 0;
               if (!ParseSeconds(value, &seconds) || seconds <= 0 ||
                   seconds > kLongestMaxOffsetSeconds)
                 Fail("--max-offset " + value + ": SECONDS must be a number above 0 and at most " +
                      Shown(kLongestMaxOffsetSeconds));
               o.MaxOffsetSeconds = seconds;
             }});
}

// The cameras and offsets as a whole: each camera once, each offset's camera given.
void CheckArguments(const TAlignOptions& o) {
  if (o.Cameras.empty()) Fail("no camera file given (avalign --help says how)");
  std::set<std::string> seen;
  for (const std::string& c : o.Cameras)
    if (!seen.insert(c).second) Fail(c + " is given twice");
  for (const auto& [file, seconds] : o.Offsets)
    if (!seen.count(file)) Fail("--offset names " + file + ", which is not among the cameras");
}

// The first seconds of a recording's sound at the alignment rate.
std::vector<float> ReadSound(const std::string& path, double seconds, double* start = nullptr) {
  media::TAudioReader reader({path, -1}, media::kAlignRate);
  if (start) *start = reader.StartSeconds();
  std::vector<float> samples(static_cast<std::size_t>(seconds * media::kAlignRate));
  std::size_t got = 0;
  while (got < samples.size()) {
    const std::size_t n = reader.Read(samples.data() + got, samples.size() - got);
    if (n == 0) break;
    got += n;
  }
  samples.resize(got);
  return samples;
}

// The microphones' sound mixed: what every camera is compared with.
std::vector<float> Reference(const std::vector<std::string>& mics, double seconds) {
  std::vector<float> mix;
  for (const std::string& mic : mics) {
    const std::vector<float> sound = ReadSound(mic, seconds);
    if (sound.size() > mix.size()) mix.resize(sound.size(), 0.0f);
    for (std::size_t i = 0; i < sound.size(); ++i) mix[i] += sound[i];
  }
  return mix;
}

// The length of the UTF-8 sequence that begins text[i], or 0 where none
// does (a stray or missing continuation byte, a longer form than the
// character needs, a surrogate, past U+10FFFF).
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t n;
  unsigned long code;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return n;
}

// A JSON string of text. A file name is bytes: a byte that is no part of a
// UTF-8 character is written as the lone surrogate U+DC80..U+DCFF, as
// Python's surrogateescape decodes it, so the answer stays JSON and a caller
// that got the name from its own command line finds it again.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8Length(text, i);
    char escaped[8];
    if (n == 0) {
      std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
      out += escaped;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out + "\"";
}

struct TCamera {
  std::string File;
  media::TMediaProbe Probe;
  long long OffsetMs = 0;
  double Confidence = 0;
  bool FromSound = false;
};

std::string Json(const std::vector<TCamera>& cameras) {
  std::string out = "{\"cameras\": [";
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const TCamera& c = cameras[i];
    const media::TMediaProbe& p = c.Probe;
    char confidence[32] = "null";
    if (c.FromSound) std::snprintf(confidence, sizeof confidence, "%.1f", c.Confidence);
    out += std::string(i ? ",\n  " : "\n  ") + "{\"file\": " + JsonString(c.File) +
           ", \"rate\": " + std::to_string(p.Rate) + ", \"scale\": " + std::to_string(p.Scale) +
           ", \"width\": " + std::to_string(p.Width) + ", \"height\": " + std::to_string(p.Height) +
           ", \"frames\": " + std::to_string(p.Frames) +
           ", \"duration_ms\": " + std::to_string(p.DurationMs) +
           ", \"sound\": " + (p.Sound ? "true" : "false") +
           ", \"offset_ms\": " + std::to_string(c.OffsetMs) + ", \"confidence\": " + confidence +
           ", \"from\": " + (c.FromSound ? "\"sound\"" : "\"option\"") + "}";
  }
  return out + "\n]}\n";
}

std::string Align(const TAlignOptions& o) {
  // Every camera is probed before any sound is read, so that a file that is
  // not a video fails at once.
  std::vector<TCamera> cameras;
  bool any_by_sound = false;
  for (const std::string& file : o.Cameras) {
    TCamera c;
    c.File = file;
    c.Probe = media::ProbeMedia(file);
    const auto given = o.Offsets.find(file);
    if (given != o.Offsets.end()) {
      c.OffsetMs = std::llround(given->second * 1000.0);
    } else {
      if (!c.Probe.Sound)
        Fail(file + ": has no sound to align by; give --offset " + file + "=SECONDS");
      c.FromSound = true;
      any_by_sound = true;
    }
    cameras.push_back(c);
  }
  if (any_by_sound) {
    if (o.Mics.empty()) Fail("no --mic given to align the cameras' sound with");
    const std::vector<float> reference = Reference(o.Mics, kAnalysisSeconds + o.MaxOffsetSeconds);
    for (TCamera& c : cameras) {
      if (!c.FromSound) continue;
      double sound_start = 0;
      const std::vector<float> sound = ReadSound(c.File, kAnalysisSeconds, &sound_start);
      const media::TSoundOffset found =
          media::FindSoundOffset(reference, sound, o.MaxOffsetSeconds * 1000.0);
      if (found.Confidence < media::kClearMatch)
        Fail(c.File + ": no clear match with the microphones' sound within " +
             std::to_string(std::lround(o.MaxOffsetSeconds)) + " s; give --offset " + c.File +
             "=SECONDS");
      // The sound's first sample is found; the first picture may sit a
      // little before or after it in the file.
      const double first_picture =
          found.OffsetMs + (c.Probe.VideoStartSeconds - sound_start) * 1000.0;
      c.OffsetMs = std::llround(first_picture);
      c.Confidence = found.Confidence;
    }
  }
  return Json(cameras);
}

}  // namespace

int main(int argc, char** argv) {
  TAlignOptions o;
  TOptions table("avalign");
  AddOptions(table, o);
  if (argc < 2) {
    std::fputs(table.Usage().c_str(), stderr);
    return 1;
  }
  try {
    if (!table.Parse(argc, argv, &o.Cameras)) {
      std::fputs(table.Usage().c_str(), stdout);
      return 0;
    }
    CheckArguments(o);
    const std::string json = Align(o);
    if (std::fputs(json.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "avalign: cannot write to standard output\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "avalign: %s\n", e.what());
    return 1;
  }
  return 0;
}
