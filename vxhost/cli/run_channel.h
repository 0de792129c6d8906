#pragma once
// What the process that plays a run tells the process that writes its outputs (see
// run_supervision.h): the run's account as the sinks of a RunFollower receive it, the text of a
// trace, a summary after every piece, and how the run ended. Both ends are the same program, so
// records go as their bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vxhost/output/run_follower.h"

namespace vxhost::cli {

enum class TextTarget : std::uint8_t { StandardOutput, TraceFile };

// How a run ended, as the player saw it.
struct RunEnding {
  std::int32_t status = 0;   // the exit status of the run
  std::int64_t ran = 0;      // the clock reached
  bool interrupted = false;  // stopped by Ctrl-C
  std::string failure;       // what stopped the run early, empty when nothing did
};

// The player's side: a sink for the follower whose calls go down the channel, and the rest.
class RunChannelWriter final : public RunSink {
 public:
  // Writes to the file descriptor (which it does not close).
  explicit RunChannelWriter(int descriptor) : descriptor_(descriptor) {}

  // Text to pass on before anything that follows it.
  std::string& standardOutput() noexcept { return standardOutput_; }
  std::string& traceFile() noexcept { return traceFile_; }

  void begin(const RunHeader& header) override;
  void event(const RunHeader&, const RunEvent& event) override;
  void report(const RunHeader&, const ReportRow& row) override;
  void slept(const RunHeader&, std::int64_t from, std::int64_t to) override;
  void outputs(const RunHeader&, std::int64_t start, const std::vector<float>& frames) override;
  void end(const RunHeader&, const RunSummary& summary) override;
  // The counters so far, after every piece; what the outputs end with if the run goes no further.
  void snapshot(const RunSummary& summary);
  void finish(const RunEnding& ending);
  // An error that ended the run: 2 for a usage error, 1 for any other.
  void error(std::int32_t status, const std::string& message);
  // Sends what is written so far. Returns false when the other end is gone.
  bool flush() noexcept;

 private:
  void message(std::uint8_t type, const std::string& payload);
  void passOnText();

  int descriptor_;
  std::string standardOutput_, traceFile_;
  std::string pending_;
};

// The writer's side: the messages in the order they were written.
struct RunMessage {
  enum class Type : std::uint8_t {
    Text = 1,
    Begin,
    Event,
    Report,
    Slept,
    Snapshot,
    End,
    Finish,
    Error,
    Outputs
  };
  Type type = Type::Text;
  TextTarget target = TextTarget::StandardOutput;
  std::string text;  // Text, and Error's message
  RunHeader header;  // Begin; header.signal is left null
  RunEvent event;
  PinReport report;
  std::vector<PinValue> watched;  // Report
  std::vector<std::string> watchedTexts;
  std::vector<float> frames;      // Outputs, from clock `from`
  std::int64_t from = 0, to = 0;  // Slept
  RunSummary summary;             // Snapshot, End
  RunEnding ending;               // Finish; Error's status
};

class RunChannelReader {
 public:
  // Adds bytes read from the channel.
  void add(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next whole message, if one has arrived. Throws HostError for a message it cannot read.
  std::optional<RunMessage> next();
  // Bytes of a message that never arrived whole.
  bool holdsPart() const noexcept { return buffer_.size() > read_; }

 private:
  std::string buffer_;
  std::size_t read_ = 0;
};

}  // namespace vxhost::cli
