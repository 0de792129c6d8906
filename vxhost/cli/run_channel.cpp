/*
 * Packs the calls a run's sink receives into framed messages on a descriptor, and unpacks them
 * into RunMessage values at the other end. On the sending side each call first queues any waiting
 * text, then packs its fields with a Writer and adds the result to pending_, which flush() sends.
 * On the receiving side add() gathers bytes and next() takes out one whole message at a time
 * through a Reader. Nothing in the bytes names a field, so each sequence of puts must match its
 * sequence of gets in order and width.
 */
#include "vxhost/cli/run_channel.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "vxhost/lib/host_error.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vxhost::cli {

namespace {

using Type = RunMessage::Type;

// Builds one payload. Overload resolution picks the form of each value: plain values go as raw
// bytes, while strings, vectors and the structs listed here have overloads of their own.
class Writer {
 public:
  template <typename T>
  void put(const T& value) {
    // Stops a type that holds pointers of its own, such as a struct with a string member, from
    // being sent as raw bytes; such a type needs its own overload here and in Reader.
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // Sent as two separate values, since std::pair need not be trivially copyable even when both
  // halves are.
  template <typename A, typename B>
  void put(const std::pair<A, B>& pair) {
    put(pair.first);
    put(pair.second);
  }
  // The length goes first in four bytes, so text may hold zero bytes. "abc" takes 4 + 3 = 7 bytes.
  void put(const std::string& text) {
    put(static_cast<std::uint32_t>(text.size()));
    bytes_ += text;
  }
  void put(const PropertyStart& start) {
    put(start.row);
    put(start.value);
    put(start.heldDiffers);
    put(start.held);
    put(start.text);
  }
  void put(const PropertyChange& change) {
    put(change.clock);
    put(change.row);
    put(change.value);
    put(change.text);
  }
  void put(const InputFeed& input) {
    put(input.row);
    put(input.text);
  }
  // A field added to RunEvent travels only once it is added here and at the same place in Reader's
  // overload.
  void put(const RunEvent& event) {
    put(event.clock);
    put(event.kind);
    put(event.row);
    put(event.state);
    put(event.watch);
    put(event.value);
    put(event.wakesModule);
    put(event.text);
  }
  // Four bytes of count, then the items through their own overloads; an empty vector is just the
  // count 0.
  template <typename T>
  void put(const std::vector<T>& items) {
    put(static_cast<std::uint32_t>(items.size()));
    for (const T& item : items) put(item);
  }
  const std::string& bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
};

// Takes values off the front of one payload in the order Writer put them there. Each read checks
// the bytes left first, so a short payload throws HostError.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  void get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    need(sizeof value);
    // Copied rather than read through a cast pointer, because a value can start at any offset in
    // the payload.
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
  }
  template <typename A, typename B>
  void get(std::pair<A, B>& pair) {
    get(pair.first);
    get(pair.second);
  }
  void get(std::string& text) {
    std::uint32_t size = 0;
    get(size);
    // Checked before the text is made, so a length beyond the payload throws instead of reading
    // past its end.
    need(size);
    text.assign(bytes_.data(), size);
    bytes_.remove_prefix(size);
  }
  void get(PropertyStart& start) {
    get(start.row);
    get(start.value);
    get(start.heldDiffers);
    get(start.held);
    get(start.text);
  }
  void get(PropertyChange& change) {
    get(change.clock);
    get(change.row);
    get(change.value);
    get(change.text);
  }
  void get(InputFeed& input) {
    get(input.row);
    get(input.text);
  }
  void get(RunEvent& event) {
    get(event.clock);
    get(event.kind);
    get(event.row);
    get(event.state);
    get(event.watch);
    get(event.value);
    get(event.wakesModule);
    get(event.text);
  }
  template <typename T>
  void get(std::vector<T>& items) {
    std::uint32_t size = 0;
    get(size);
    // Anything the vector held before is dropped, so the result is exactly what was sent.
    items.clear();
    for (std::uint32_t i = 0; i < size; ++i) get(items.emplace_back());
  }

 private:
  void need(std::size_t size) const {
    if (bytes_.size() < size) throw HostError("the run's player sent a message cut short");
  }
  std::string_view bytes_;
};

void putPin(Writer& out, const PinInfo& pin) {
  out.put(pin.direction);
  out.put(pin.dataType);
  out.put(pin.name);
  // Sent beside the text so that a default that is empty stays different from no default at all;
  // hasList does the same for the list.
  out.put(pin.hasDefault);
  out.put(pin.defaultText);
  out.put(pin.hasList);
  out.put(pin.listText);
  out.put(pin.flags);
  out.put(pin.reserved);
}

// Holds the texts that the record's pointers refer to, so a row must outlive the use of its
// record.
struct PinText {
  vorlanx::PinProperties record{};
  std::string name, defaultText, listText;
};

// The layout is read again from the rows as the module gave them, so that DSP indices and list
// items come out as the player's did.
PinLayout getLayout(Reader& in) {
  std::uint32_t count = 0;
  in.get(count);
  std::vector<PinText> rows(count);
  for (PinText& row : rows) {
    bool hasDefault = false, hasList = false;
    // These bytes were written from PinInfo fields and land in PinProperties fields, so matching
    // fields must have the same width in both structs.
    in.get(row.record.direction);
    in.get(row.record.dataType);
    in.get(row.name);
    in.get(hasDefault);
    in.get(row.defaultText);
    in.get(hasList);
    in.get(row.listText);
    in.get(row.record.flags);
    in.get(row.record.reserved);
    // The pointers are taken once the row's texts are read and its place in the vector is final,
    // since moving a short string can move its characters.
    row.record.name = row.name.c_str();
    // Null tells the layout reader that the module gave no default, where a pointer to empty text
    // would say it gave an empty one.
    row.record.defaultText = hasDefault ? row.defaultText.c_str() : nullptr;
    row.record.listText = hasList ? row.listText.c_str() : nullptr;
  }
  return PinLayout::read(
      [&](std::int32_t row, vorlanx::PinProperties& record) {
        // Refusing a row outside the table marks its end: with 3 rows, rows 0 to 2 are filled in
        // and row 3 returns false.
        if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return false;
        record = rows[static_cast<std::size_t>(row)].record;
        return true;
      },
      static_cast<std::int32_t>(count) + 1);
}

// Same shape as a vector in Writer, a count and then the items, but with the fields of WatchedPin
// spelled out.
void putWatched(Writer& out, const std::vector<WatchedPin>& pins) {
  out.put(static_cast<std::uint32_t>(pins.size()));
  for (const WatchedPin& pin : pins) {
    out.put(pin.row);
    out.put(pin.dspIndex);
    out.put(pin.guiSide);
    out.put(pin.dataType);
    out.put(pin.name);
  }
}

void getWatched(Reader& in, std::vector<WatchedPin>& pins) {
  std::uint32_t count = 0;
  in.get(count);
  pins.resize(count);
  for (WatchedPin& pin : pins) {
    in.get(pin.row);
    in.get(pin.dspIndex);
    in.get(pin.guiSide);
    in.get(pin.dataType);
    in.get(pin.name);
  }
}

// Serves both End and Snapshot, so a counter added here and in getSummary reaches both messages.
void putSummary(Writer& out, const RunSummary& summary) {
  out.put(summary.samples);
  out.put(summary.interrupted);
  out.put(summary.reports);
  out.put(summary.delayedCalls);
  out.put(summary.sleepRequests);
  out.put(summary.asleepSamples);
  out.put(summary.sleepStretches);
  out.put(summary.watched);
  out.put(summary.blocks);
  out.put(summary.processCalls);
  out.put(summary.skippedAsleep);
  out.put(summary.routineChanges);
  out.put(summary.events);
}

void getSummary(Reader& in, RunSummary& summary) {
  in.get(summary.samples);
  in.get(summary.interrupted);
  in.get(summary.reports);
  in.get(summary.delayedCalls);
  in.get(summary.sleepRequests);
  in.get(summary.asleepSamples);
  in.get(summary.sleepStretches);
  in.get(summary.watched);
  in.get(summary.blocks);
  in.get(summary.processCalls);
  in.get(summary.skippedAsleep);
  in.get(summary.routineChanges);
  in.get(summary.events);
}

}  // namespace

// Frames a payload as one byte of type, four bytes of size and the payload itself. An error of
// status 2 with the text "bad" has 4 + 4 + 3 = 11 bytes of payload and takes 16 in all. The
// message is only queued here.
void RunChannelWriter::message(std::uint8_t type, const std::string& payload) {
  pending_ += static_cast<char>(type);
  const auto size = static_cast<std::uint32_t>(payload.size());
  pending_.append(reinterpret_cast<const char*>(&size), sizeof size);
  pending_ += payload;
}

// Turns collected text into messages of its own. Each sink call runs this before queueing its own
// message, which keeps text ahead of whatever was reported after it. Between the two targets the
// order is fixed, standard output first, however their writes were interleaved.
void RunChannelWriter::passOnText() {
  for (auto [target, text] : {std::pair{TextTarget::StandardOutput, &standardOutput_},
                              std::pair{TextTarget::TraceFile, &traceFile_}}) {
    if (text->empty()) continue;
    Writer out;
    out.put(target);
    out.put(*text);
    message(static_cast<std::uint8_t>(Type::Text), out.bytes());
    // Emptied in place, so that the text is sent once and callers holding the string's reference
    // can go on appending to it.
    text->clear();
  }
}

void RunChannelWriter::begin(const RunHeader& header) {
  passOnText();
  Writer out;
  out.put(header.modulePath);
  out.put(header.moduleName);
  out.put(header.signalText);
  out.put(header.sampleRate);
  out.put(header.blockSize);
  out.put(header.samples);
  // getLayout reads this count and then one pin for each, in the order putPin writes the fields.
  out.put(static_cast<std::uint32_t>(header.layout.pins().size()));
  for (const PinInfo& pin : header.layout.pins()) putPin(out, pin);
  out.put(header.inputRow);
  out.put(header.inputs);
  out.put(header.namesInputs);
  out.put(header.outputRows);
  out.put(header.levelRow);
  putWatched(out, header.watched);
  out.put(header.properties);
  out.put(header.changes);
  message(static_cast<std::uint8_t>(Type::Begin), out.bytes());
}

void RunChannelWriter::event(const RunHeader&, const RunEvent& event) {
  passOnText();
  Writer out;
  out.put(event);
  message(static_cast<std::uint8_t>(Type::Event), out.bytes());
}

void RunChannelWriter::report(const RunHeader&, const ReportRow& row) {
  passOnText();
  Writer out;
  out.put(row.report);
  // A missing list is sent as an empty one, so the other end cannot tell the two apart.
  out.put(row.watched != nullptr ? *row.watched : std::vector<PinValue>{});
  out.put(row.watchedTexts != nullptr ? *row.watchedTexts : std::vector<std::string>{});
  message(static_cast<std::uint8_t>(Type::Report), out.bytes());
}

void RunChannelWriter::outputs(const RunHeader&, std::int64_t start,
                               const std::vector<float>& frames) {
  passOnText();
  Writer out;
  out.put(start);
  out.put(frames);
  message(static_cast<std::uint8_t>(Type::Outputs), out.bytes());
}

void RunChannelWriter::slept(const RunHeader&, std::int64_t from, std::int64_t to) {
  passOnText();
  Writer out;
  out.put(from);
  out.put(to);
  message(static_cast<std::uint8_t>(Type::Slept), out.bytes());
}

void RunChannelWriter::end(const RunHeader&, const RunSummary& summary) {
  passOnText();
  Writer out;
  putSummary(out, summary);
  message(static_cast<std::uint8_t>(Type::End), out.bytes());
}

// Has the same payload as end(); only the type byte tells a count so far from the final one.
void RunChannelWriter::snapshot(const RunSummary& summary) {
  passOnText();
  Writer out;
  putSummary(out, summary);
  message(static_cast<std::uint8_t>(Type::Snapshot), out.bytes());
}

void RunChannelWriter::finish(const RunEnding& ending) {
  passOnText();
  Writer out;
  out.put(ending.status);
  out.put(ending.ran);
  out.put(ending.interrupted);
  out.put(ending.failure);
  message(static_cast<std::uint8_t>(Type::Finish), out.bytes());
}

void RunChannelWriter::error(std::int32_t status, const std::string& text) {
  passOnText();
  Writer out;
  out.put(status);
  out.put(text);
  message(static_cast<std::uint8_t>(Type::Error), out.bytes());
}

// Sends everything queued, blocking until the descriptor has taken it all or fails. Text still
// waiting is queued first, so it goes out even when no message followed it.
bool RunChannelWriter::flush() noexcept {
  passOnText();
  std::size_t sent = 0;
  while (sent < pending_.size()) {
#if defined(_WIN32)
    const int written =
        _write(descriptor_, pending_.data() + sent, static_cast<unsigned>(pending_.size() - sent));
#else
    const ssize_t written = write(descriptor_, pending_.data() + sent, pending_.size() - sent);
#endif
    // A signal that arrives before any byte is written is no failure, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // What was left unsent is dropped, so a later flush does not resume in the middle of a
      // message.
      pending_.clear();
      return false;
    }
    // A pipe may take only part of the bytes, so the next turn starts after those it took.
    sent += static_cast<std::size_t>(written);
  }
  pending_.clear();
  return true;
}

// Returns nothing until a message is there in full and leaves read_ where it was, so the caller
// can add more bytes and ask again. One call gives at most one message, so the caller repeats it
// until nothing comes back.
std::optional<RunMessage> RunChannelReader::next() {
  constexpr std::size_t HeadSize = 1 + sizeof(std::uint32_t);
  if (buffer_.size() - read_ < HeadSize) return std::nullopt;
  std::uint32_t size = 0;
  std::memcpy(&size, buffer_.data() + read_ + 1, sizeof size);
  // With 12 bytes waiting and a size of 11, only 12 - 5 = 7 bytes of payload are there, so the
  // message has to wait.
  if (buffer_.size() - read_ - HeadSize < size) return std::nullopt;
  const auto type = static_cast<Type>(buffer_[read_]);
  Reader in(std::string_view(buffer_).substr(read_ + HeadSize, size));
  read_ += HeadSize + size;
  if (read_ > (1u << 20) && read_ * 2 > buffer_.size()) {
    buffer_.erase(0, read_);
    read_ = 0;
  }

  RunMessage message;
  message.type = type;
  // Only the fields belonging to the type are filled; the others keep their defaults.
  switch (type) {
    case Type::Text:
      in.get(message.target);
      in.get(message.text);
      break;
    case Type::Begin: {
      RunHeader& header = message.header;
      in.get(header.modulePath);
      in.get(header.moduleName);
      in.get(header.signalText);
      in.get(header.sampleRate);
      in.get(header.blockSize);
      in.get(header.samples);
      header.layout = getLayout(in);
      in.get(header.inputRow);
      in.get(header.inputs);
      in.get(header.namesInputs);
      in.get(header.outputRows);
      in.get(header.levelRow);
      getWatched(in, header.watched);
      in.get(header.properties);
      in.get(header.changes);
      break;
    }
    case Type::Event:
      in.get(message.event);
      break;
    case Type::Report:
      in.get(message.report);
      in.get(message.watched);
      in.get(message.watchedTexts);
      break;
    case Type::Outputs:
      // The start clock of the block arrives in from; to stays 0 for this type.
      in.get(message.from);
      in.get(message.frames);
      break;
    case Type::Slept:
      in.get(message.from);
      in.get(message.to);
      break;
    case Type::Snapshot:
    case Type::End:
      getSummary(in, message.summary);
      break;
    case Type::Finish:
      in.get(message.ending.status);
      in.get(message.ending.ran);
      in.get(message.ending.interrupted);
      in.get(message.ending.failure);
      break;
    case Type::Error:
      // The status shares the field Finish uses, but the words go into text, and ending.failure
      // stays empty.
      in.get(message.ending.status);
      in.get(message.text);
      break;
    default:
      // The size of such a message is known but its meaning is not, so it is reported rather than
      // skipped.
      throw HostError("the run's player sent a message of unknown type " +
                      std::to_string(static_cast<int>(type)));
  }
  return message;
}

}  // namespace vxhost::cli
