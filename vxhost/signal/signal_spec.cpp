/*
 * Turns the text of a signal into segments, working from the outside in. parseSignalSpec cuts the
 * text at separators outside parentheses, segment splits one piece into shape, arguments and
 * duration, and duration and number read the values in it. The pieces are views into the caller's
 * text, so it must stay alive until parsing returns; the segments keep no view of it. Errors leave
 * as std::invalid_argument, and those raised through fail quote the piece they concern.
 * parseDuration uses the same duration reader but replaces its messages with one that lists the
 * accepted forms.
 */
#include "vxhost/signal/signal_spec.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "vxhost/lib/text.h"

namespace vxhost {

// A const pointer at namespace scope is private to its source file unless declared extern, which
// the included header does.
const char* const signalSpecHelp =
    "SEGMENT[, SEGMENT...], each SEGMENT one of const(V), sine(AMP, HZ[, OFFSET]), "
    "square(AMP, HZ[, OFFSET]), ramp(FROM, TO), followed by \"for DURATION\" (1.5s, 250ms, 2min, "
    "1h, 4410smp), which only the last segment may leave out, and a ramp never; volts may carry V, "
    "frequencies Hz";

namespace {

// Being noreturn lets segment end in a call to fail without returning a value.
[[noreturn]] void fail(std::string_view segment, const std::string& why) {
  throw std::invalid_argument("in \"" + std::string(segment) + "\": " + why);
}

// A number, with an optional unit that must be `unit` (lower case) when given.
double number(std::string_view text, std::string_view unit, std::string_view segment) {
  std::string_view value = trimmed(text);
  // The number is trimmed again once the unit is gone, so "5 V" reads like "5V".
  if (!unit.empty() && endsWithIgnoringCase(value, unit))
    value = trimmed(value.substr(0, value.size() - unit.size()));
  // strtod needs a terminated string, and a view into longer text has no terminator of its own.
  const std::string copy(value);
  char* end = nullptr;
  // strtod sets errno only on an error, so an ERANGE left from earlier would refuse a good number.
  errno = 0;
  const double result = std::strtod(copy.c_str(), &end);
  // The end pointer catches trailing text such as "5x", and isfinite catches "inf" and "nan",
  // which strtod accepts.
  if (copy.empty() || end != copy.c_str() + copy.size() || errno == ERANGE ||
      !std::isfinite(result)) {
    // Only the plain unit is taken: "1mV" is refused, with the form that is.
    const std::string example = unit == "v"    ? " of volts, such as 0.001 or 0.001V"
                                : unit == "hz" ? " of hertz, such as 440 or 440Hz"
                                               : "";
    fail(segment, "\"" + std::string(trimmed(text)) + "\" is not a number" + example);
  }
  // Volts become 32-bit samples of a tenth of a volt each.
  if (unit == "v" &&
      std::fabs(result) > static_cast<double>(std::numeric_limits<float>::max()) * 10.0) {
    // A float reaches about 3.4e38 and a sample of 1.0 is 10 V, hence 3.4e39 V.
    fail(segment, "\"" + std::string(trimmed(text)) +
                      "\" does not fit the input's 32-bit samples (at most +-3.4e39 V)");
  }
  return result;
}

Duration duration(std::string_view text, std::string_view segment) {
  const std::string_view value = trimmed(text);
  Duration d;
  // The order matters: "250ms" also ends in "s", so read as seconds it would leave "250m", which
  // is no number.
  if (endsWithIgnoringCase(value, "smp")) {
    d.amount = number(value.substr(0, value.size() - 3), "", segment);
    d.inSamples = true;
    if (d.amount != std::floor(d.amount)) fail(segment, "a number of samples must be whole");
  } else if (endsWithIgnoringCase(value, "ms")) {
    d.amount = number(value.substr(0, value.size() - 2), "", segment) / 1000.0;
  } else if (endsWithIgnoringCase(value, "min")) {
    d.amount = number(value.substr(0, value.size() - 3), "", segment) * 60.0;
  } else if (endsWithIgnoringCase(value, "h")) {
    d.amount = number(value.substr(0, value.size() - 1), "", segment) * 3600.0;
  } else {
    d.amount = number(value, "s", segment);
  }
  // Zero passes, as does a length too long for a run, which Duration::fitsAt can tell once the
  // sample rate is known.
  if (d.amount < 0.0) fail(segment, "a duration cannot be negative");
  return d;
}

// Separators inside parentheses don't split, so "sine(4, 1) for 1s, const(0)" gives two parts.
// Empty parts are kept: a trailing comma gives an empty last one, which segment refuses.
std::vector<std::string_view> splitTopLevel(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    if (depth == 0 && separators.find(text[i]) != std::string_view::npos) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

Segment segment(std::string_view text) {
  const std::string_view whole = trimmed(text);
  if (whole.empty()) throw std::invalid_argument("an empty segment");
  const std::size_t open = whole.find('(');
  const std::size_t close = whole.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    fail(whole,
         "expected SHAPE(ARGUMENTS); the shapes are const(V), sine(AMP, HZ[, OFFSET]), "
         "square(AMP, HZ[, OFFSET]), ramp(FROM, TO)");
  }
  const std::string shape = lower(trimmed(whole.substr(0, open)));
  std::vector<std::string_view> args = splitTopLevel(whole.substr(open + 1, close - open - 1), ",");
  // Splitting nothing still gives one empty part. Dropping it makes "const()" fail on its argument
  // count rather than on an unreadable number.
  if (args.size() == 1 && trimmed(args[0]).empty()) args.clear();

  std::optional<Duration> length;
  const std::string_view rest = trimmed(whole.substr(close + 1));
  if (!rest.empty()) {
    // The size test comes first because rest[3] is read after it. isspace is undefined for
    // negative values, hence the cast.
    if (rest.size() < 4 || !equalIgnoringCase(rest.substr(0, 3), "for") ||
        !std::isspace(static_cast<unsigned char>(rest[3]))) {
      fail(whole, "expected \"for DURATION\" after the shape, found \"" + std::string(rest) + "\"");
    }
    length = duration(rest.substr(4), whole);
  }

  auto requireArgs = [&](std::size_t least, std::size_t most, const char* form) {
    if (args.size() < least || args.size() > most) fail(whole, std::string("expected ") + form);
  };
  if (shape == "const") {
    requireArgs(1, 1, "const(V)");
    return Segment::constant(number(args[0], "v", whole), length);
  }
  if (shape == "sine" || shape == "square") {
    requireArgs(2, 3, shape == "sine" ? "sine(AMP, HZ[, OFFSET])" : "square(AMP, HZ[, OFFSET])");
    const double amplitude = number(args[0], "v", whole);
    const double hz = number(args[1], "hz", whole);
    if (hz < 0.0) fail(whole, "a frequency cannot be negative");
    const double offset = args.size() == 3 ? number(args[2], "v", whole) : 0.0;
    return shape == "sine" ? Segment::sine(amplitude, hz, offset, length)
                           : Segment::square(amplitude, hz, offset, length);
  }
  if (shape == "ramp") {
    requireArgs(2, 2, "ramp(FROM, TO)");
    // This check also guards the dereference of length below.
    if (!length) fail(whole, "a ramp needs a duration (ramp(FROM, TO) for DURATION)");
    return Segment::ramp(number(args[0], "v", whole), number(args[1], "v", whole), *length);
  }
  fail(whole, "unknown shape \"" + shape + "\"; the shapes are const, sine, square and ramp");
}

}  // namespace

Duration parseDuration(std::string_view text) {
  if (trimmed(text).empty()) throw std::invalid_argument("the duration is empty");
  try {
    return duration(text, text);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(
        "\"" + std::string(trimmed(text)) +
        "\" is not a duration; write seconds (1.5 or 1.5s), milliseconds (250ms), "
        "minutes (2min), hours (1h) or samples (22050smp)");
  }
}

std::vector<Segment> parseSignalSpec(std::string_view text) {
  if (trimmed(text).empty()) throw std::invalid_argument("the signal is empty");
  std::vector<Segment> segments;
  const std::vector<std::string_view> parts = splitTopLevel(text, ",;");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    segments.push_back(segment(parts[i]));
    // In "const(1), const(2) for 1s" the first segment has no duration and isn't last, so it is
    // refused.
    if (!segments.back().duration && i + 1 != parts.size()) {
      fail(trimmed(parts[i]), "only the last segment may leave out \"for DURATION\"");
    }
  }
  return segments;
}

}  // namespace vxhost
