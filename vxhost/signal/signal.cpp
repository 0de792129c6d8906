/*
 * Builds the input voltage of a run from a list of segments and hands it out as blocks of float
 * samples. The Signal constructor lays the segments end to end as pieces on the sample clock,
 * marks the constant ones, and lists the clocks at which the signal starts to move, settles or
 * jumps. The const methods then only look things up in these two lists, both ordered by clock.
 * Recordings join in through a sample store and a list of constant runs, which ConstantRunFinder
 * can collect.
 */
#include "vxhost/signal/signal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "vorlanx/pin_properties.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {

using vorlanx::PinState;

namespace {
// Shape parameters are in volts and samples in the module's unit: dividing by this gives a sample,
// multiplying gives volts back.
constexpr double VoltsPerUnit = VoltsPerSampleUnit;
// Declared ahead because the Signal constructor quotes a duration in its error text, while the
// definition stands further down.
std::string describeDuration(const Duration& d);
}  // namespace

// Gives whole samples from 0 to MaxSamples. The tests are negated so that NaN, which fails every
// comparison, ends as 0 and never reaches llround; infinity is caught by the second test. Halves
// round away from zero: 0.5 s at 11025 Hz is 5512.5 and gives 5513.
std::int64_t Duration::samplesAt(double sampleRate) const noexcept {
  const double samples = inSamples ? amount : amount * sampleRate;
  if (!(samples > 0.0)) return 0;
  if (!(samples <= static_cast<double>(MaxSamples))) return MaxSamples;
  return static_cast<std::int64_t>(std::llround(samples));
}

// NaN counts as fitting, in step with samplesAt, which makes it 0 samples.
bool Duration::fitsAt(double sampleRate) const noexcept {
  const double samples = inSamples ? amount : amount * sampleRate;
  return !(samples > static_cast<double>(MaxSamples));
}

std::string tooLongText(const std::string& what, double sampleRate) {
  // Samples over the rate are seconds, and 31557600 seconds are 365.25 days.
  char years[32];
  std::snprintf(years, sizeof years, "%.0f",
                static_cast<double>(Duration::MaxSamples) / sampleRate / 31557600.0);
  return what + " is longer than the longest run of " + std::to_string(Duration::MaxSamples) +
         " samples (" + years + " years at " + formatFloat(static_cast<float>(sampleRate)) + " Hz)";
}

Segment Segment::constant(double volts, std::optional<Duration> duration) {
  Segment s;
  s.shape = Shape::Constant;
  s.a = volts;
  s.duration = duration;
  return s;
}

Segment Segment::sine(double amplitude, double hz, double offset,
                      std::optional<Duration> duration) {
  Segment s;
  s.shape = Shape::Sine;
  s.a = amplitude;
  s.b = hz;
  s.c = offset;
  s.duration = duration;
  return s;
}

Segment Segment::square(double amplitude, double hz, double offset,
                        std::optional<Duration> duration) {
  // A square keeps its parameters in the same fields as a sine, so only the shape is replaced.
  Segment s = sine(amplitude, hz, offset, duration);
  s.shape = Shape::Square;
  return s;
}

// The duration is not optional as in the other shapes, because the Signal constructor refuses a
// ramp without one.
Segment Segment::ramp(double from, double to, Duration duration) {
  Segment s;
  s.shape = Shape::Ramp;
  s.a = from;
  s.b = to;
  s.duration = duration;
  return s;
}

namespace {

// Shares ownership of the vector, so the samples live as long as a segment refers to this store.
class MemoryStore final : public SampleStore {
 public:
  explicit MemoryStore(std::shared_ptr<const std::vector<float>> samples)
      : samples_(std::move(samples)) {}
  // The caller keeps the range from "from" to from + count inside the vector.
  void read(std::int64_t from, float* out, std::int32_t count) const noexcept override {
    std::memcpy(out, samples_->data() + from, static_cast<std::size_t>(count) * sizeof(float));
  }

 private:
  std::shared_ptr<const std::vector<float>> samples_;
};

}  // namespace

// Samples may come in blocks of any size, since the open run is kept in members between calls. A
// run is open while length_ is greater than runStart_, and only then does runValue_ count.
void ConstantRunFinder::add(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // NaN equals nothing, so a stretch of NaN is never constant.
    if (length_ > runStart_ && samples[i] == runValue_) {
      ++length_;
      continue;
    }
    closeRun(false);
    // This sample opens a new run of length 1; length_ goes on counting all samples seen.
    runStart_ = length_++;
    runValue_ = samples[i];
  }
}

// A run shorter than MinConstantRun is dropped and stays part of the changing samples around it.
// The last run of a recording is kept at any length, because its value is held after the end. A
// run's stored end is one past its last sample.
void ConstantRunFinder::closeRun(bool last) {
  if (length_ > runStart_ && (last || length_ - runStart_ >= Signal::MinConstantRun)) {
    runs_.push_back({runStart_, length_, runValue_});
  }
}

std::vector<ConstantRun> ConstantRunFinder::finish(bool ended) {
  closeRun(ended);
  // Leaves no run open, so that closing again would add nothing.
  runStart_ = length_;
  return std::move(runs_);
}

Segment Segment::recorded(std::shared_ptr<const std::vector<float>> samples, std::string source) {
  // A null pointer is taken as a recording of no samples.
  const auto data =
      samples != nullptr ? std::move(samples) : std::make_shared<const std::vector<float>>();
  ConstantRunFinder finder;
  finder.add(data->data(), data->size());
  const std::int64_t length = finder.length();
  return recorded(std::make_shared<MemoryStore>(data), length, finder.finish(true),
                  std::move(source));
}

// The runs must be in ascending order without overlap, since addRecordedPieces walks them once
// from front to back.
Segment Segment::recorded(std::shared_ptr<const SampleStore> samples, std::int64_t length,
                          std::vector<ConstantRun> runs, std::string source) {
  Segment s;
  s.shape = Shape::Samples;
  s.samples = std::move(samples);
  s.runs = std::make_shared<const std::vector<ConstantRun>>(std::move(runs));
  s.source = std::move(source);
  // Counted in samples, so the length is the same at any sample rate.
  s.duration = Duration{static_cast<double>(length), true};
  return s;
}

Signal::Signal(std::vector<Segment> segments, double sampleRate)
    : segments_(std::move(segments)), sampleRate_(sampleRate) {
  // An empty list plays as 0 V without end.
  if (segments_.empty()) segments_.push_back(Segment::constant(0.0));
  std::int64_t start = 0;
  // Every boundary lies at the rounded sum of the durations before it, so that rounding each
  // segment to whole samples does not add up: 0.1 s segments at 11025 Hz start at 1102, 2205, ...
  double exactEnd = 0.0;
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
      throw std::invalid_argument(
          tooLongText("\"" + describeDuration(*segment.duration) + "\"", sampleRate_));
    }
    std::int64_t length = 0;
    if (segment.duration) {
      const Duration& d = *segment.duration;
      const double samples = d.inSamples ? d.amount : d.amount * sampleRate_;
      // Negative and NaN durations add nothing. Two segments of 0.5 s at 11025 Hz bring exactEnd
      // to 5512.5 and then 11025, so they end at 5513 and 11025 with lengths 5513 and 5512;
      // rounding each alone would end at 11026.
      if (samples > 0.0) exactEnd += samples;
      if (!(exactEnd <= static_cast<double>(Duration::MaxSamples))) {
        throw std::invalid_argument(tooLongText("the input", sampleRate_));
      }
      length = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::llround(exactEnd)) - start);
    }
    if (segment.shape == Shape::Samples) {
      // A recording has whole samples, so the segments after it are measured afresh from its exact
      // end.
      addRecordedPieces(segment, start);
      start += segment.duration->samplesAt(sampleRate_);
      exactEnd = static_cast<double>(start);
      length_ = start;
      continue;
    }
    if (segment.duration && length == 0) continue;  // an empty stretch takes no time
    // The last segment lasts until the end of the run; a ramp, which has an end, then holds.
    const bool open = (last && segment.shape != Shape::Ramp) || !segment.duration;
    // An open piece has no end, yet length_ below still counts the segment's own duration:
    // rendering can go on past the signal's length.
    addPiece(segment, start, open ? StreamChange::Never : start + length);
    if (last && segment.shape == Shape::Ramp)
      addPiece(Segment::constant(segment.b), start + length, StreamChange::Never);
    if (segment.duration) {
      start += length;
      length_ = start;
    }
  }
  // Reached when every segment was empty; the lookups rely on at least one piece.
  if (pieces_.empty()) addPiece(Segment::constant(0.0), 0, StreamChange::Never);
  // A recording's last run holds until the next segment starts.
  for (std::size_t i = 0; i + 1 < pieces_.size(); ++i)
    pieces_[i].end = std::min(pieces_[i].end, pieces_[i + 1].start);
  // With no end on the last piece, the walk in render cannot step past the list.
  pieces_.back().end = StreamChange::Never;

  // Lists the changes between neighbouring pieces. Constant to another constant is a single jump,
  // and constant to moving or back switches between Static and Streaming. Equal constants, or two
  // moving pieces in a row, give no entry.
  for (std::size_t i = 1; i < pieces_.size(); ++i) {
    const Piece& before = pieces_[i - 1];
    const Piece& after = pieces_[i];
    if (after.constant && before.constant) {
      if (after.constantVolts != before.constantVolts)
        changes_.push_back({after.start, PinState::OneShot});
    } else if (after.constant) {
      changes_.push_back({after.start, PinState::Static});
    } else if (before.constant) {
      changes_.push_back({after.start, PinState::Streaming});
    }
  }
}

// Decides whether the segment is really constant and prepares what rendering needs more than once.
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
      // With no amplitude or no frequency the sine term is 0, which leaves the offset.
      piece.constant = segment.a == 0.0 || segment.b == 0.0;
      piece.constantVolts = segment.c;
      break;
    case Shape::Square:
      // At frequency 0 the phase stays 0, which is the high half, hence offset plus amplitude.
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
    // Neighbouring constants that round to the same float thus compare equal in the constructor
    // and cause no change.
    piece.constantVolts =
        static_cast<double>(static_cast<float>(piece.constantVolts / VoltsPerUnit)) * VoltsPerUnit;
  } else if (piece.shape == Shape::Square) {
    // Both levels are turned into floats once, so renderSquare only has to fill.
    piece.high = static_cast<float>((piece.c + piece.a) / VoltsPerUnit);
    piece.low = static_cast<float>((piece.c + -piece.a) / VoltsPerUnit);
  } else if (piece.shape == Shape::Sine) {
    // Tables of the angle turned in k samples, for k from 0 to SineSpan - 1. They hang on shared
    // pointers, so copies of the piece share them.
    auto cosines = std::make_shared<std::vector<double>>(SineSpan);
    auto sines = std::make_shared<std::vector<double>>(SineSpan);
    for (std::int32_t k = 0; k < SineSpan; ++k) {
      const double x = 2.0 * std::numbers::pi * piece.b * (static_cast<double>(k) / sampleRate_);
      (*cosines)[static_cast<std::size_t>(k)] = std::cos(x);
      (*sines)[static_cast<std::size_t>(k)] = std::sin(x);
    }
    piece.cosines = std::move(cosines);
    piece.sines = std::move(sines);
  }
  pieces_.push_back(piece);
}

// Splits a recording into constant pieces for its runs and changing pieces for the gaps. With 1000
// samples and runs 200 to 500 and 900 to 1000, it adds changing 0 to 200, constant to 500,
// changing to 900, and a constant without end.
void Signal::addRecordedPieces(const Segment& segment, std::int64_t start) {
  const std::int64_t size = segment.duration->samplesAt(sampleRate_);
  std::int64_t changingFrom = 0;
  auto addChanging = [&](std::int64_t until) {
    // Nothing lies between two runs that touch, or before a run at the very start.
    if (until <= changingFrom) return;
    Piece piece;
    piece.start = start + changingFrom;
    piece.end = start + until;
    piece.shape = Shape::Samples;
    // A plain pointer: the segment kept in segments_ owns the store and has to outlive the piece.
    piece.samples = segment.samples.get();
    // Where in the recording this piece begins, as the piece itself counts from its own start.
    piece.offset = changingFrom;
    pieces_.push_back(piece);
  };
  for (const ConstantRun& run : *segment.runs) {
    addChanging(run.start);
    Piece piece;
    piece.start = start + run.start;
    // The recording's last run holds on after it.
    piece.end = run.end == size ? StreamChange::Never : start + run.end;
    piece.constant = true;
    piece.constantVolts = static_cast<double>(run.value) * VoltsPerUnit;
    piece.a = piece.constantVolts;
    pieces_.push_back(piece);
    changingFrom = run.end;
  }
  addChanging(size);
  // Even an empty recording leaves one constant piece, which ends where the next piece starts or
  // holds if it is the last.
  if (size == 0) {
    Piece piece;
    piece.start = start;
    piece.constant = true;
    pieces_.push_back(piece);
  }
}

// Finds the last piece that starts at or before the clock. Where several share a start the last
// one wins, which passes over empty pieces.
const Signal::Piece& Signal::pieceAt(std::int64_t clock) const noexcept {
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), clock,
                                   [](std::int64_t c, const Piece& p) { return c < p.start; });
  return it == pieces_.begin() ? pieces_.front() : *(it - 1);
}

namespace {

// A square wave is high for the first half of each cycle: its samples come in runs, and each run
// ends at the first sample whose phase reaches the half cycle after the one the run starts in.
// The phase only grows with the clock, so a guess at that sample from the wave's period is
// corrected to the exact one by comparing the phases of its neighbours.
double squarePhase(double hz, std::int64_t n, double rate) noexcept {
  // The time is formed first and then multiplied; renderSquare and voltsAt both use this, so they
  // round alike and agree on where an edge falls.
  return hz * (static_cast<double>(n) / rate);
}

bool squareHigh(double phase) noexcept { return phase - std::floor(phase) < 0.5; }

}  // namespace

void Signal::renderSquare(const Piece& piece, std::int64_t from, std::int64_t to,
                          float* out) const noexcept {
  const double hz = piece.b;
  std::int64_t n = from - piece.start;
  const std::int64_t end = to - piece.start;
  // A frequency that is negative, infinite or NaN gives no usable period, so each sample is judged
  // by its own phase.
  if (!(hz > 0.0) || !std::isfinite(hz)) {
    for (; n < end; ++n)
      *out++ = squareHigh(squarePhase(hz, n, sampleRate_)) ? piece.high : piece.low;
    return;
  }
  while (n < end) {
    const double phase = squarePhase(hz, n, sampleRate_);
    const bool high = squareHigh(phase);
    // The phase at which this run ends. At 2 Hz and 48000 Hz the first run starts at phase 0 and
    // ends at 0.5, so the guess is sample 12000; the low run then ends at phase 1, sample 24000.
    const double next = std::floor(phase) + (high ? 0.5 : 1.0);
    const double guess = std::ceil(next / hz * sampleRate_);
    // The guess is compared as a double before the cast, as it may be too large for an integer.
    // The run takes at least one sample, so the outer loop moves on; the two loops below then
    // shift the guess back or forward to the exact edge.
    std::int64_t stop =
        guess < static_cast<double>(end) ? std::max(n + 1, static_cast<std::int64_t>(guess)) : end;
    while (stop > n + 1 && squarePhase(hz, stop - 1, sampleRate_) >= next) --stop;
    while (stop < end && squarePhase(hz, stop, sampleRate_) < next) ++stop;
    std::fill(out, out + (stop - n), high ? piece.high : piece.low);
    out += stop - n;
    n = stop;
  }
}

// Each sample of a sine comes from the exact formula at the last multiple of SineSpan samples
// from the piece's start, turned on by the rotation of the samples since: no error builds up
// over a run of any length, the samples do not depend on where the blocks begin, and the loop
// over a span has no call in it.
void Signal::renderSine(const Piece& piece, std::int64_t from, std::int64_t to,
                        float* out) const noexcept {
  const double* const cosines = piece.cosines->data();
  const double* const sines = piece.sines->data();
  const double amplitude = piece.a, offset = piece.c;
  std::int64_t n = from - piece.start;
  const std::int64_t end = to - piece.start;
  while (n < end) {
    // Were SineSpan 256, sample 600 would use anchor 512 and table entry 88, whichever block it
    // falls in.
    const std::int64_t anchor = n - n % SineSpan;
    const double x = 2.0 * std::numbers::pi * piece.b * (static_cast<double>(anchor) / sampleRate_);
    const double s = std::sin(x), c = std::cos(x);
    const auto first = static_cast<std::int32_t>(n - anchor);
    // Stops at the end of the block or of the span, whichever comes first; the next round then
    // takes a new anchor.
    const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(end - anchor, SineSpan));
    for (std::int32_t k = first; k < last; ++k) {
      // This is sin(x + y) = sin x cos y + cos x sin y, with x the angle at the anchor and y the
      // angle of the table entry.
      out[k - first] =
          static_cast<float>((offset + amplitude * (s * cosines[k] + c * sines[k])) / VoltsPerUnit);
    }
    out += last - first;
    n = anchor + last;
  }
}

void Signal::renderPiece(const Piece& piece, std::int64_t from, std::int64_t to,
                         float* out) const noexcept {
  // The range comes from one block of render, whose count is 32 bits wide, so it fits.
  const auto count = static_cast<std::int32_t>(to - from);
  if (piece.constant) {
    std::fill(out, out + count, static_cast<float>(piece.constantVolts / VoltsPerUnit));
    return;
  }
  switch (piece.shape) {
    case Shape::Sine:
      renderSine(piece, from, to, out);
      return;
    case Shape::Square:
      renderSquare(piece, from, to, out);
      return;
    case Shape::Ramp: {
      // The end value is not reached inside the ramp: from 0 V to 5 V in 100 samples, sample 99 is
      // 4.95 V. For a last ramp, the constant piece after it then starts at 5 V.
      const double length = static_cast<double>(piece.end - piece.start);  // ramps always end
      const double rise = piece.b - piece.a;
      const std::int64_t n = from - piece.start;
      for (std::int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>((piece.a + rise * static_cast<double>(n + i) / length) /
                                    VoltsPerUnit);
      }
      return;
    }
    case Shape::Samples:
      piece.samples->read(piece.offset + (from - piece.start), out, count);
      return;
    case Shape::Constant:
      break;
  }
  std::fill(out, out + count, static_cast<float>(piece.a / VoltsPerUnit));
}

// Fills the block piece by piece, so one block may cross several boundaries. An empty piece writes
// nothing and is stepped over.
void Signal::render(std::int64_t clock, float* out, std::int32_t count) const noexcept {
  const std::int64_t end = clock + count;
  auto piece = pieces_.begin() + (&pieceAt(clock) - pieces_.data());
  for (std::int64_t at = clock; at < end; ++piece) {
    const std::int64_t stop = std::min(end, piece->end);
    renderPiece(*piece, at, stop, out + (at - clock));
    at = stop;
  }
}

std::int32_t Signal::initialState() const noexcept {
  return pieces_.front().constant ? PinState::Static : PinState::Streaming;
}

// Looks strictly after the clock: a change at the clock itself is not returned. With none left,
// the result is a default StreamChange.
StreamChange Signal::nextChange(std::int64_t clock) const noexcept {
  const auto it =
      std::upper_bound(changes_.begin(), changes_.end(), clock,
                       [](std::int64_t c, const StreamChange& change) { return c < change.clock; });
  return it == changes_.end() ? StreamChange{} : *it;
}

double Signal::voltsAt(std::int64_t clock) const noexcept {
  // Clocks before the start read as the first sample.
  const std::int64_t at = std::max<std::int64_t>(clock, 0);
  const Piece& piece = pieceAt(at);
  if (piece.constant) return piece.constantVolts;
  switch (piece.shape) {
    case Shape::Sine: {
      // The sample as render gives it, before it is rounded to a float.
      const std::int64_t n = at - piece.start;
      // Uses the same anchor and tables as renderSine, so the two differ only by the final
      // rounding.
      const std::int64_t anchor = n - n % SineSpan;
      const double x =
          2.0 * std::numbers::pi * piece.b * (static_cast<double>(anchor) / sampleRate_);
      const auto k = static_cast<std::size_t>(n - anchor);
      return piece.c +
             piece.a * (std::sin(x) * (*piece.cosines)[k] + std::cos(x) * (*piece.sines)[k]);
    }
    case Shape::Square:
      return piece.c +
             (squareHigh(squarePhase(piece.b, at - piece.start, sampleRate_)) ? piece.a : -piece.a);
    case Shape::Ramp:
      return piece.a + (piece.b - piece.a) * static_cast<double>(at - piece.start) /
                           static_cast<double>(piece.end - piece.start);
    case Shape::Samples: {
      float sample = 0.0f;
      piece.samples->read(piece.offset + (at - piece.start), &sample, 1);
      return static_cast<double>(sample) * VoltsPerUnit;
    }
    case Shape::Constant:
      break;
  }
  return piece.a;
}

namespace {

// Values beyond the float range, and NaN, which fails the comparison, take the wide text. The sign
// option adds a plus only, as negative numbers bring their own minus.
std::string volts(double v, bool sign = false) {
  // Volts up to ten times the largest float fit the input's samples; they are shown as given.
  char wide[32];
  std::snprintf(wide, sizeof wide, "%.7g", v);
  const std::string text = std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max())
                               ? formatFloat(static_cast<float>(v))
                               : wide;
  return (sign && v >= 0 ? "+" : "") + text + " V";
}

std::string describeDuration(const Duration& d) {
  // Lengths a float does not hold exactly are shown to ten digits rather than as the float.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", d.amount);
  // 0.5 is exact as a float. 16777217 samples would turn into 16777216, so the ten-digit text is
  // used there.
  const std::string amount = static_cast<double>(static_cast<float>(d.amount)) == d.amount
                                 ? formatFloat(static_cast<float>(d.amount))
                                 : text;
  return amount + (d.inSamples ? " samples" : " s");
}

}  // namespace

std::string Signal::describe() const {
  std::string text;
  for (const Segment& s : segments_) {
    if (!text.empty()) text += ", ";
    switch (s.shape) {
      case Shape::Constant:
        text += "const(" + volts(s.a) + ")";
        break;
      case Shape::Sine:
      case Shape::Square:
        text += std::string(s.shape == Shape::Sine ? "sine(" : "square(") + volts(s.a) + ", " +
                formatFloat(static_cast<float>(s.b)) + " Hz" +
                (s.c != 0.0 ? ", " + volts(s.c, true) : "") + ")";
        break;
      case Shape::Ramp:
        text += "ramp(" + volts(s.a) + ", " + volts(s.b) + ")";
        break;
      case Shape::Samples:
        text += s.format + "(" + s.source + ")";
        // Skips the duration below: a recording is named by its format and source alone.
        continue;
    }
    if (s.duration) text += " for " + describeDuration(*s.duration);
  }
  return text;
}

}  // namespace vxhost
