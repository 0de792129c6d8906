#include "vxhost/signal/signal.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "dsp/pin_properties.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {

using vorlanx::PinState;

namespace {
constexpr double VoltsPerUnit = 10.0;
std::string describeDuration(const Duration& d);
}  // namespace

std::int64_t Duration::samplesAt(double sampleRate) const noexcept {
  const double samples = inSamples ? amount : amount * sampleRate;
  if (!(samples > 0.0)) return 0;
  if (!(samples <= static_cast<double>(MaxSamples))) return MaxSamples;
  return static_cast<std::int64_t>(std::llround(samples));
}

bool Duration::fitsAt(double sampleRate) const noexcept {
  const double samples = inSamples ? amount : amount * sampleRate;
  return !(samples > static_cast<double>(MaxSamples));
}

std::string tooLongText(const std::string& what, double sampleRate) {
  char years[32];
  std::snprintf(years, sizeof years, "%.0f", static_cast<double>(Duration::MaxSamples) / sampleRate / 31557600.0);
  return what + " is longer than the longest run of " + std::to_string(Duration::MaxSamples) + " samples (" + years +
         " years at " + formatFloat(static_cast<float>(sampleRate)) + " Hz)";
}

Segment Segment::constant(double volts, std::optional<Duration> duration) {
  Segment s;
  s.shape = Shape::Constant;
  s.a = volts;
  s.duration = duration;
  return s;
}

Segment Segment::sine(double amplitude, double hz, double offset, std::optional<Duration> duration) {
  Segment s;
  s.shape = Shape::Sine;
  s.a = amplitude;
  s.b = hz;
  s.c = offset;
  s.duration = duration;
  return s;
}

Segment Segment::square(double amplitude, double hz, double offset, std::optional<Duration> duration) {
  Segment s = sine(amplitude, hz, offset, duration);
  s.shape = Shape::Square;
  return s;
}

Segment Segment::ramp(double from, double to, Duration duration) {
  Segment s;
  s.shape = Shape::Ramp;
  s.a = from;
  s.b = to;
  s.duration = duration;
  return s;
}

Segment Segment::recorded(std::shared_ptr<const std::vector<float>> samples, std::string source) {
  Segment s;
  s.shape = Shape::Samples;
  const auto count = samples != nullptr ? static_cast<double>(samples->size()) : 0.0;
  s.samples = std::move(samples);
  s.source = std::move(source);
  s.duration = Duration{count, true};
  return s;
}

Signal::Signal(std::vector<Segment> segments, double sampleRate)
    : segments_(std::move(segments)), sampleRate_(sampleRate) {
  if (segments_.empty()) segments_.push_back(Segment::constant(0.0));
  std::int64_t start = 0;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    const bool last = i + 1 == segments_.size();
    if (!segment.duration && !last) {
      throw std::invalid_argument("only the last segment may leave out its duration");
    }
    if (segment.shape == Shape::Ramp && !segment.duration) {
      throw std::invalid_argument("a ramp needs a duration");
    }
    if (segment.duration && !segment.duration->fitsAt(sampleRate_)) {
      throw std::invalid_argument(tooLongText("\"" + describeDuration(*segment.duration) + "\"", sampleRate_));
    }
    if (segment.duration && segment.duration->samplesAt(sampleRate_) > Duration::MaxSamples - start) {
      throw std::invalid_argument(tooLongText("the input", sampleRate_));
    }
    if (segment.shape == Shape::Samples) {
      addRecordedPieces(segment, start);
      start += segment.duration->samplesAt(sampleRate_);
      length_ = start;
      continue;
    }
    const std::int64_t length = segment.duration ? segment.duration->samplesAt(sampleRate_) : 0;
    if (segment.duration && length == 0) continue;  // an empty stretch takes no time
    // The last segment lasts until the end of the run; a ramp, which has an end, then holds.
    const bool open = (last && segment.shape != Shape::Ramp) || !segment.duration;
    addPiece(segment, start, open ? StreamChange::Never : start + length);
    if (last && segment.shape == Shape::Ramp) addPiece(Segment::constant(segment.b), start + length, StreamChange::Never);
    if (segment.duration) {
      start += length;
      length_ = start;
    }
  }
  if (pieces_.empty()) addPiece(Segment::constant(0.0), 0, StreamChange::Never);
  pieces_.back().end = StreamChange::Never;

  for (std::size_t i = 1; i < pieces_.size(); ++i) {
    const Piece& before = pieces_[i - 1];
    const Piece& after = pieces_[i];
    if (after.constant && before.constant) {
      if (after.constantVolts != before.constantVolts) changes_.push_back({after.start, PinState::OneShot});
    } else if (after.constant) {
      changes_.push_back({after.start, PinState::Static});
    } else if (before.constant) {
      changes_.push_back({after.start, PinState::Streaming});
    }
  }
}

void Signal::addPiece(const Segment& segment, std::int64_t start, std::int64_t end) {
  Piece piece;
  piece.start = start;
  piece.end = end;
  piece.shape = segment.shape;
  piece.a = segment.a;
  piece.b = segment.b;
  piece.c = segment.c;
  switch (segment.shape) {
    case Shape::Constant:
      piece.constant = true;
      piece.constantVolts = segment.a;
      break;
    case Shape::Sine:
      piece.constant = segment.a == 0.0 || segment.b == 0.0;
      piece.constantVolts = segment.c;
      break;
    case Shape::Square:
      piece.constant = segment.a == 0.0 || segment.b == 0.0;
      piece.constantVolts = segment.c + segment.a;
      break;
    case Shape::Ramp:
      piece.constant = segment.a == segment.b;
      piece.constantVolts = segment.a;
      break;
    case Shape::Samples:
      break;
  }
  // The stored value is what the module will read: a sample-unit float, turned back into volts.
  if (piece.constant) {
    piece.constantVolts = static_cast<double>(static_cast<float>(piece.constantVolts / VoltsPerUnit)) * VoltsPerUnit;
  }
  pieces_.push_back(piece);
}

void Signal::addRecordedPieces(const Segment& segment, std::int64_t start) {
  const std::vector<float>& data = *segment.samples;
  const auto size = static_cast<std::int64_t>(data.size());
  std::int64_t i = 0;
  std::int64_t changingFrom = 0;
  auto flushChanging = [&](std::int64_t until) {
    if (until <= changingFrom) return;
    Piece piece;
    piece.start = start + changingFrom;
    piece.end = start + until;
    piece.shape = Shape::Samples;
    piece.samples = data.data() + changingFrom;
    pieces_.push_back(piece);
  };
  auto addConstant = [&](std::int64_t from, std::int64_t until, float sample) {
    Piece piece;
    piece.start = start + from;
    piece.end = until == StreamChange::Never ? until : start + until;
    piece.constant = true;
    piece.constantVolts = static_cast<double>(sample) * VoltsPerUnit;
    piece.a = piece.constantVolts;
    pieces_.push_back(piece);
  };
  while (i < size) {
    std::int64_t run = i + 1;
    while (run < size && data[static_cast<std::size_t>(run)] == data[static_cast<std::size_t>(i)]) ++run;
    // The recording's last run holds on after it, so it counts as constant however short.
    if (run - i >= MinConstantRun || run == size) {
      flushChanging(i);
      addConstant(i, run == size ? StreamChange::Never : run, data[static_cast<std::size_t>(i)]);
      changingFrom = run;
    }
    i = run;
  }
  flushChanging(size);
  if (size == 0) addConstant(0, StreamChange::Never, 0.0f);
}

const Signal::Piece& Signal::pieceAt(std::int64_t clock) const noexcept {
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), clock,
                                   [](std::int64_t c, const Piece& p) { return c < p.start; });
  return it == pieces_.begin() ? pieces_.front() : *(it - 1);
}

double Signal::pieceVolts(const Piece& piece, std::int64_t clock) const noexcept {
  if (piece.constant) return piece.constantVolts;
  const double t = static_cast<double>(clock - piece.start) / sampleRate_;
  switch (piece.shape) {
    case Shape::Sine:
      return piece.c + piece.a * std::sin(2.0 * std::numbers::pi * piece.b * t);
    case Shape::Square: {
      const double phase = piece.b * t - std::floor(piece.b * t);
      return piece.c + (phase < 0.5 ? piece.a : -piece.a);
    }
    case Shape::Ramp: {
      const double length = static_cast<double>(piece.end - piece.start);  // ramps always end
      return piece.a + (piece.b - piece.a) * static_cast<double>(clock - piece.start) / length;
    }
    case Shape::Samples:
      return static_cast<double>(piece.samples[clock - piece.start]) * VoltsPerUnit;
    case Shape::Constant:
      break;
  }
  return piece.a;
}

void Signal::render(std::int64_t clock, float* out, std::int32_t count) const noexcept {
  std::int32_t i = 0;
  while (i < count) {
    const Piece& piece = pieceAt(clock + i);
    const std::int64_t stop = std::min<std::int64_t>(clock + count, piece.end);
    for (; clock + i < stop; ++i) {
      out[i] = piece.shape == Shape::Samples && !piece.constant
                   ? piece.samples[clock + i - piece.start]
                   : static_cast<float>(pieceVolts(piece, clock + i) / VoltsPerUnit);
    }
  }
}

std::int32_t Signal::initialState() const noexcept {
  return pieces_.front().constant ? PinState::Static : PinState::Streaming;
}

StreamChange Signal::nextChange(std::int64_t clock) const noexcept {
  const auto it = std::upper_bound(changes_.begin(), changes_.end(), clock,
                                   [](std::int64_t c, const StreamChange& change) { return c < change.clock; });
  return it == changes_.end() ? StreamChange{} : *it;
}

double Signal::voltsAt(std::int64_t clock) const noexcept {
  return pieceVolts(pieceAt(std::max<std::int64_t>(clock, 0)), std::max<std::int64_t>(clock, 0));
}

namespace {

std::string volts(double v, bool sign = false) {
  // Volts up to ten times the largest float fit the input's samples; they are shown as given.
  char wide[32];
  std::snprintf(wide, sizeof wide, "%.7g", v);
  const std::string text =
      std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()) ? formatFloat(static_cast<float>(v)) : wide;
  return (sign && v >= 0 ? "+" : "") + text + " V";
}

std::string describeDuration(const Duration& d) {
  // Lengths a float does not hold exactly are shown to ten digits rather than as the float.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", d.amount);
  const std::string amount =
      static_cast<double>(static_cast<float>(d.amount)) == d.amount ? formatFloat(static_cast<float>(d.amount)) : text;
  return amount + (d.inSamples ? " samples" : " s");
}

}  // namespace

std::string Signal::describe() const {
  std::string text;
  for (const Segment& s : segments_) {
    if (!text.empty()) text += ", ";
    switch (s.shape) {
      case Shape::Constant: text += "const(" + volts(s.a) + ")"; break;
      case Shape::Sine:
      case Shape::Square:
        text += std::string(s.shape == Shape::Sine ? "sine(" : "square(") + volts(s.a) + ", " +
                formatFloat(static_cast<float>(s.b)) + " Hz" + (s.c != 0.0 ? ", " + volts(s.c, true) : "") + ")";
        break;
      case Shape::Ramp: text += "ramp(" + volts(s.a) + ", " + volts(s.b) + ")"; break;
      case Shape::Samples: text += "wav(" + s.source + ")"; continue;
    }
    if (s.duration) text += " for " + describeDuration(*s.duration);
  }
  return text;
}

}  // namespace vxhost
