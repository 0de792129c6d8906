#pragma once
// An input signal made of timed segments: constants, sine and square waves, ramps, and recorded
// samples. It feeds a patch's AudioStream input and knows where the input changes state: a
// constant stretch is Static (one state event, however long it lasts), a changing one Streaming,
// and a jump from one constant to another is a OneShot change.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/lib/input_source.h"

namespace vxhost {

// The scale of every stream: a sample of 1.0 is 10 V.
inline constexpr double VoltsPerSampleUnit = 10.0;

enum class Shape { Constant, Sine, Square, Ramp, Samples };

// Recorded samples, read by range as the run needs them, so that a recording need not fit in
// memory (a WAV file is read from disk block by block).
class SampleStore {
 public:
  virtual ~SampleStore() = default;
  // Samples [from, from + count) in sample units, all within the recording.
  virtual void read(std::int64_t from, float* out, std::int32_t count) const noexcept = 0;
};

// A stretch of a recording where one sample repeats for at least Signal::MinConstantRun
// samples, or the recording's last stretch of one sample, however short: [start, end).
struct ConstantRun {
  std::int64_t start = 0;
  std::int64_t end = 0;
  float value = 0.0f;
};

// Finds a recording's constant runs from its samples given piece by piece in order, keeping
// only the runs, whatever the recording's length.
class ConstantRunFinder {
 public:
  void add(const float* samples, std::size_t count);
  std::int64_t length() const noexcept { return length_; }
  // The runs found. `ended`: the recording ends here, so its last stretch of one sample holds
  // on after it and counts as constant however short; otherwise only a long enough one counts.
  std::vector<ConstantRun> finish(bool ended);

 private:
  void closeRun(bool last);
  std::vector<ConstantRun> runs_;
  std::int64_t length_ = 0;
  std::int64_t runStart_ = 0;
  float runValue_ = 0.0f;
};

// A length in seconds or in samples.
struct Duration {
  // The longest run, input or stretch of one, in samples: 2^53, beyond which a double no longer
  // counts every sample and times in seconds stop telling neighbouring samples apart.
  static constexpr std::int64_t MaxSamples = std::int64_t{1} << 53;

  double amount = 0.0;
  bool inSamples = false;
  // Rounded to whole samples; lengths beyond MaxSamples give MaxSamples (see fitsAt).
  std::int64_t samplesAt(double sampleRate) const noexcept;
  bool fitsAt(double sampleRate) const noexcept;
};

// "1e15 s is longer than the longest run of 9007199254740992 samples (6472 years at 44100 Hz)".
std::string tooLongText(const std::string& what, double sampleRate);

struct Segment {
  Shape shape = Shape::Constant;
  // Constant: volts. Sine and Square: amplitude, frequency (Hz), offset (all volts but the
  // frequency). Ramp: from, to (volts), reached at the end of the segment.
  double a = 0.0, b = 0.0, c = 0.0;
  // Samples: recorded samples in sample units (1.0 is 10 V) and the recording's constant runs;
  // after the last sample the input holds.
  std::shared_ptr<const SampleStore> samples;
  std::shared_ptr<const std::vector<ConstantRun>> runs;
  std::string source;          // Samples: where they came from, for descriptions
  std::string format = "wav";  // Samples: the kind of file they came from ("flac", "aiff")
  // Missing: the segment lasts until the end of the run. Only the last segment may lack one.
  std::optional<Duration> duration;

  static Segment constant(double volts, std::optional<Duration> duration = std::nullopt);
  static Segment sine(double amplitude, double hz, double offset,
                      std::optional<Duration> duration = std::nullopt);
  static Segment square(double amplitude, double hz, double offset,
                        std::optional<Duration> duration = std::nullopt);
  static Segment ramp(double from, double to, Duration duration);
  // Samples held in memory.
  static Segment recorded(std::shared_ptr<const std::vector<float>> samples, std::string source);
  // `length` samples of a store, with the constant runs a ConstantRunFinder found in them.
  static Segment recorded(std::shared_ptr<const SampleStore> samples, std::int64_t length,
                          std::vector<ConstantRun> runs, std::string source);
};

class Signal final : public InputSource {
 public:
  // Recorded samples count as constant where they repeat for at least this many samples.
  static constexpr std::int64_t MinConstantRun = 64;
  // A sine's samples come from the exact formula at every this many samples from its start and
  // from a rotation of that point in between (see render).
  static constexpr std::int32_t SineSpan = 512;

  // Throws std::invalid_argument when a segment other than the last has no duration, or a ramp
  // has none.
  Signal(std::vector<Segment> segments, double sampleRate);

  void render(std::int64_t clock, float* out, std::int32_t count) const noexcept override;
  std::int32_t initialState() const noexcept override;
  StreamChange nextChange(std::int64_t clock) const noexcept override;

  // The input in volts at a clock: the sample render gives, in volts.
  double voltsAt(std::int64_t clock) const noexcept;
  // Samples up to the end of the last segment that has a duration (all of a recording).
  std::int64_t length() const noexcept { return length_; }
  // The last segment has no duration and lasts until the end of the run.
  bool endless() const noexcept { return !segments_.back().duration.has_value(); }
  const std::vector<StreamChange>& changes() const noexcept { return changes_; }
  double sampleRate() const noexcept { return sampleRate_; }
  // "square(2.5 V, 2 Hz, +2.5 V) for 1 s, const(0 V)"
  std::string describe() const;

 private:
  // A stretch of one shape; recorded segments split into constant and changing pieces.
  struct Piece {
    std::int64_t start = 0;
    std::int64_t end = StreamChange::Never;
    Shape shape = Shape::Constant;
    double a = 0.0, b = 0.0, c = 0.0;
    const SampleStore* samples = nullptr;  // Samples: the store, read from `offset` at start
    std::int64_t offset = 0;
    bool constant = false;
    double constantVolts = 0.0;
    // Square: the two levels as samples. Sine: the rotation by k samples, k < SineSpan.
    float high = 0.0f, low = 0.0f;
    std::shared_ptr<const std::vector<double>> cosines, sines;
  };

  void addPiece(const Segment& segment, std::int64_t start, std::int64_t end);
  void addRecordedPieces(const Segment& segment, std::int64_t start);
  const Piece& pieceAt(std::int64_t clock) const noexcept;
  // Samples [from, to) of one piece, `to` within it.
  void renderPiece(const Piece& piece, std::int64_t from, std::int64_t to,
                   float* out) const noexcept;
  void renderSine(const Piece& piece, std::int64_t from, std::int64_t to,
                  float* out) const noexcept;
  void renderSquare(const Piece& piece, std::int64_t from, std::int64_t to,
                    float* out) const noexcept;

  std::vector<Segment> segments_;
  std::vector<Piece> pieces_;
  std::vector<StreamChange> changes_;
  double sampleRate_;
  std::int64_t length_ = 0;
};

}  // namespace vxhost
