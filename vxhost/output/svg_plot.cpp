/*
 * Draws a run as one SVG picture: the input voltage on top, a panel per watched pin below it, and
 * a shared time axis. While the run goes on, the sink calls only reduce what they get to a bounded
 * number of points or ranges per pixel column. The drawing waits for the end call, when the run's
 * real length and the value ranges are known; the input is read from the header's signal then, not
 * collected on the way. The begin call must come first, because it sizes the per-pin vectors that
 * the others index.
 */
#include "vxhost/output/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vxhost {

namespace {

// Lengths are in SVG user units. The plot is 960 - 70 - 24 = 866 wide, a whole number, so that one
// pixel column is one unit and a column's index can be added straight to Left.
constexpr double Width = 960.0;
constexpr double Left = 70.0;
constexpr double Right = 24.0;
constexpr double InputTop = 50.0;
constexpr double InputHeight = 260.0;
constexpr double PanelGap = 36.0;
constexpr double StepHeight = 70.0;
constexpr double StepGap = 16.0;
constexpr double PlotWidth = Width - Left - Right;
// Bounds the tick loops whatever the step; the axes ask niceStep for far fewer.
constexpr int MaxTicks = 40;

const char* const InputColour = "#1f5fbf";
const char* const LevelColour = "#d62728";
// Taken modulo the array's size, so a seventh watched pin has the colour of the first. Trace and
// legend must use the same index.
const char* const StepColours[] = {"#2a9d3a", "#8c564b", "#9467bd",
                                   "#e377c2", "#7f7f7f", "#bcbd22"};
const char* const SleepColour = "#e9e9ef";
const char* const OffScaleColour = "#ff7f0e";
const char* const NanColour = "#7b2cbf";
const char* const ChangeColour = "#555";
// About the width of a character of the 12-pixel sans-serif the plot is set in.
constexpr double CharWidth = 6.6;

// Two decimals keep the file small and are finer than the eye can tell at this scale. Meant for
// coordinates; values shown to the reader go through label.
std::string num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A tick label: plain decimals where they stay short, three significant digits otherwise.
std::string label(double value, double step) {
  char text[32];
  // A tick computed as min + step * i can miss zero by a rounding error, which would print as
  // "-0.0" or a tiny exponent.
  if (std::fabs(value) < step * 1e-6) value = 0.0;
  if (std::fabs(value) >= 1e6 || step < 1e-4) {
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
  }
  // As many decimals as the step needs: 0.5 gives 1 and 0.02 gives 2. The 1e-9 keeps a power of
  // ten such as 0.001 from gaining a digit when its logarithm rounds upwards. Steps below 1e-4
  // have left already, so four decimals are the most.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  std::snprintf(text, sizeof text, "%.*f", std::max(decimals, 0), value);
  return text;
}

// Works byte by byte, which leaves UTF-8 sequences whole. Apostrophes pass unchanged, so the
// result suits element text and double-quoted attributes, not single-quoted ones.
std::string escaped(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      default:
        result += c;
    }
  }
  return result;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
double niceStep(double span, int count) {
  const double rough = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // Reached only if rounding leaves even ten times the power below the rough step.
  return 10.0 * power;
}

// A value axis over [lowest, highest], widened where it would be too narrow to draw.
struct Axis {
  double min = 0.0, max = 1.0, step = 1.0;
  Axis(double lowest, double highest, int ticks) {
    // The margin is half a unit, or a thousandth of the larger magnitude for big values. It keeps
    // max above min, on which the divisions by the axis's span depend.
    const double pad = std::max(0.5, std::max(std::fabs(lowest), std::fabs(highest)) * 1e-3);
    if (highest - lowest < 2.0 * pad) {
      highest += pad;
      lowest -= pad;
    }
    // Both ends are rounded outwards to whole steps. An input of 0 V throughout is widened to
    // [-0.5, 0.5], gets a step of 0.2 and ends as [-0.6, 0.6].
    step = niceStep(highest - lowest, ticks);
    min = std::floor(lowest / step) * step;
    max = std::ceil(highest / step) * step;
  }
  template <typename F>
  void eachTick(F f) const {
    for (int i = 0; i <= MaxTicks; ++i) {
      // Multiplied from the index rather than added up, so errors do not accumulate; the tolerance
      // below keeps the last tick when it lands a hair above max.
      const double v = min + step * i;
      if (v > max + step * 1e-6) break;
      f(v);
    }
  }
};

bool isBool(const WatchedPin& pin) { return pin.dataType == vorlanx::PinDataType::Bool; }

// The type tag decides how the bits are read, so a float must carry the Float tag to come out
// right.
double numeric(const PinValue& value) {
  return value.dataType == vorlanx::PinDataType::Float ? static_cast<double>(value.asFloat())
                                                       : static_cast<double>(value.asInt());
}

}  // namespace

int SvgPlot::columns() noexcept { return static_cast<int>(PlotWidth); }

// Scaled by the planned length, as the real one is not known during the run. With 86600 samples,
// clock 250 falls in column 2. The planned end itself gives 866, one past the last column, so code
// that indexes by the result must limit it.
int SvgPlot::column(const RunHeader& header, std::int64_t clock) const noexcept {
  const double share =
      static_cast<double>(clock) / static_cast<double>(std::max<std::int64_t>(header.samples, 1));
  return static_cast<int>(std::clamp(share, 0.0, 1.0) * columns());
}

void SvgPlot::begin(const RunHeader& header) {
  steps_.assign(header.watched.size(), {});
  curves_.assign(header.watched.size(), {});
  curveColumn_.assign(header.watched.size(), -1);
  for (std::size_t p = 0; p < header.watched.size(); ++p) {
    const auto& rows = header.outputRows;
    const auto found = std::find(rows.begin(), rows.end(), header.watched[p].row);
    // An audio pin whose samples are not passed on keeps an empty curve and the column -1. The
    // empty curve is what later has it drawn as steps from its events.
    if (header.watched[p].dataType != vorlanx::PinDataType::AudioStream || found == rows.end())
      continue;
    curveColumn_[p] = static_cast<std::int32_t>(found - rows.begin());
    curves_[p].assign(static_cast<std::size_t>(columns()), Range{});
  }
  if (header.levelRow >= 0) {
    for (const PropertyStart& property : header.properties) {
      // The start value goes in at clock 0, so the level line has a beginning even if the property
      // is not changed during the run.
      if (property.row == header.levelRow) level_.emplace_back(0, property.value.asFloat());
    }
  }
}

void SvgPlot::event(const RunHeader& header, const RunEvent& event) {
  if (event.kind == RunEventKind::Property && event.row == header.levelRow) {
    level_.emplace_back(event.clock, event.value.asFloat());
  } else if (event.kind == RunEventKind::Watched) {
    // Two points per pixel column show every level a column holds: after the second, the last
    // point of the column moves on.
    auto& steps = steps_[event.watch];
    const int c = column(header, event.clock);
    // Clocks must not go backwards here. A column holds two points at most, and the second is the
    // newest value, from which the trace carries on into later columns. Over the 867 possible
    // results of column that limits a pin to 1734 points, however often it changes.
    if (steps.size() >= 2 && column(header, steps[steps.size() - 1].first) == c &&
        column(header, steps[steps.size() - 2].first) == c) {
      steps.back() = {event.clock, event.value};
    } else {
      steps.emplace_back(event.clock, event.value);
    }
  }
}

void SvgPlot::outputs(const RunHeader& header, std::int64_t start,
                      const std::vector<float>& frames) {
  const std::size_t width = header.outputRows.size();
  if (width == 0) return;
  for (std::size_t p = 0; p < curves_.size(); ++p) {
    if (curveColumn_[p] < 0) continue;
    // Frames are interleaved and must be complete: with two output rows, frame 5 of the second
    // lies at index 5 * 2 + 1 = 11.
    for (std::size_t f = 0; f * width < frames.size(); ++f) {
      const double v =
          static_cast<double>(frames[f * width + static_cast<std::size_t>(curveColumn_[p])]) *
          VoltsPerSampleUnit;
      const std::int64_t clock = start + static_cast<std::int64_t>(f);
      // One infinity or NaN would spoil the column's range and the panel's scale. Frames past the
      // planned length are dropped, since column would pile them all into the last column.
      if (!std::isfinite(v) || clock >= header.samples) continue;
      Range& range =
          curves_[p][static_cast<std::size_t>(std::min(column(header, clock), columns() - 1))];
      // The first value sets both ends; the zeros of an untouched range must not count as samples.
      range.low = range.any ? std::min(range.low, v) : v;
      range.high = range.any ? std::max(range.high, v) : v;
      range.any = true;
    }
  }
}

void SvgPlot::slept(const RunHeader& header, std::int64_t from, std::int64_t to) {
  // An empty stretch would otherwise be drawn with the minimum width.
  if (to <= from) return;
  // Stretches less than a pixel apart are drawn as one.
  if (!sleeps_.empty() && column(header, from) <= column(header, sleeps_.back().second)) {
    // With 100 samples to a column, [0, 250) and [270, 400) meet in column 2 and become [0, 400).
    // This needs the stretches in clock order; the maximum keeps a stretch from shrinking.
    sleeps_.back().second = std::max(sleeps_.back().second, to);
  } else {
    sleeps_.emplace_back(from, to);
  }
}

void SvgPlot::end(const RunHeader& header, const RunSummary& summary) {
  // At least one sample, so that a run ended before its first block does not divide by zero in the
  // time scale.
  const std::int64_t samples = std::max<std::int64_t>(summary.samples, 1);
  const double duration = header.seconds(samples);
  // Scaled by the samples that were run, so an interrupted run fills the whole width; clocks
  // beyond its end are drawn on the right edge.
  auto x = [&](std::int64_t clock) {
    return Left + PlotWidth * static_cast<double>(std::clamp<std::int64_t>(clock, 0, samples)) /
                      static_cast<double>(samples);
  };
  const std::size_t panels = header.watched.size();
  const double stepsTop = InputTop + InputHeight + PanelGap;
  auto panelTop = [&](std::size_t p) {
    return stepsTop + static_cast<double>(p) * (StepHeight + StepGap);
  };
  // The bottom of the lowest panel, where the time labels hang. Two watched pins put the second
  // panel's top at 432, the axis at 502 and the height at 572; with none, the axis lies right
  // under the input at 310.
  const double axisY = panels == 0 ? InputTop + InputHeight : panelTop(panels - 1) + StepHeight;
  const double height = axisY + 70.0;

  // Per pixel column, the lowest and highest finite input value, so that fast signals fill their
  // band; samples that are not finite are marked at the panel's edge instead.
  const int count = columns();
  struct Column {
    double low = 0.0, high = 0.0;
    bool finite = false, nan = false, above = false, below = false;
  };
  std::vector<Column> band(static_cast<std::size_t>(count));
  // Starting from zero keeps 0 V on the input's axis even when the signal stays well above or
  // below it.
  double lowest = 0.0, highest = 0.0;
  bool offScale = false, anyNan = false, anyInfinite = false;
  for (int c = 0; c < count; ++c) {
    // The product is formed in double, so a long run cannot overflow it. In a run shorter than 866
    // samples neighbouring columns read the same sample, and the from + 1 below gives each column
    // at least one.
    const auto from = static_cast<std::int64_t>(static_cast<double>(samples) * c / count);
    const auto to = std::max(from + 1, static_cast<std::int64_t>(static_cast<double>(samples) *
                                                                 (c + 1) / count));
    Column& column = band[static_cast<std::size_t>(c)];
    // Limits the work for long runs to at most 1023 reads a column. With 48000000 samples a column
    // spans about 55427, the stride is 108 and 514 samples are read.
    const std::int64_t stride = std::max<std::int64_t>(1, (to - from) / 512);
    for (std::int64_t t = from; t < to; t += stride) {
      const double v = header.signal->voltsAt(t);
      if (std::isnan(v)) {
        column.nan = true;
      } else if (std::isinf(v)) {
        (v > 0 ? column.above : column.below) = true;
      } else if (!column.finite) {
        column.finite = true;
        column.low = column.high = v;
      } else {
        column.low = std::min(column.low, v);
        column.high = std::max(column.high, v);
      }
    }
    offScale = offScale || column.nan || column.above || column.below;
    anyNan = anyNan || column.nan;
    anyInfinite = anyInfinite || column.above || column.below;
    // Without this test the zeros of a column with no finite sample would pass for measurements.
    if (column.finite) {
      lowest = std::min(lowest, column.low);
      highest = std::max(highest, column.high);
    }
  }
  // The level widens the axis too, so that its line stays in view when the input does not reach
  // it.
  for (const auto& [clock, value] : level_) {
    if (std::isfinite(value)) {
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
  }
  const Axis volts(lowest, highest, 6);
  // Values beyond the axis (the infinities, a NaN level) sit on its edges.
  auto y = [&](double v) {
    // NaN has to be replaced before the clamp, which would let it through into the coordinates.
    // SVG's y grows downwards, hence max minus value: on an axis from -5 to 5, 5 V lies at 50 and
    // 0 V at 180.
    if (std::isnan(v)) v = volts.min;
    return InputTop + InputHeight * (volts.max - std::clamp(v, volts.min, volts.max)) /
                          (volts.max - volts.min);
  };

  // SVG paints in document order, later elements over earlier ones, so the order of the blocks
  // below is the order of the layers.
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(Width) << "\" height=\""
       << num(height) << "\" viewBox=\"0 0 " << num(Width) << " " << num(height)
       << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
  out_ << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out_ << "<text x=\"" << num(Left) << "\" y=\"22\" font-size=\"15\" font-weight=\"bold\">"
       << escaped(header.moduleName) << ": input voltage";
  // Two pins A and B read: input voltage and "A", "B".
  for (std::size_t p = 0; p < panels; ++p)
    out_ << (p == 0 ? " and \"" : ", \"") << escaped(header.watched[p].name) << "\"";
  out_ << "</text>\n";
  // A description too long for the width is set narrower to fit, whole.
  const double room = Width - Left - 8.0;
  // Counts the bytes before escaping, since an entity shows as one character. The room is 882
  // units, so texts of 134 bytes or more are squeezed.
  const bool squeezed = static_cast<double>(header.signalText.size()) * CharWidth > room;
  out_ << "<text x=\"" << num(Left) << "\" y=\"40\" fill=\"#555\"";
  if (squeezed) out_ << " textLength=\"" << num(room) << "\" lengthAdjust=\"spacingAndGlyphs\"";
  out_ << ">" << escaped(header.signalText) << "</text>\n";

  // Sleeping stretches, behind everything else.
  for (const auto& [from, to] : sleeps_) {
    // One rectangle reaches from the input's top through all panels. The least width of 0.5 keeps
    // a very short sleep visible in a long run.
    const double x0 = x(from), x1 = x(to);
    out_ << "<rect x=\"" << num(x0) << "\" y=\"" << num(InputTop) << "\" width=\""
         << num(std::max(x1 - x0, 0.5)) << "\" height=\"" << num(axisY - InputTop) << "\" fill=\""
         << SleepColour << "\"/>\n";
  }

  // Panels and grid.
  out_ << "<g stroke=\"#ccc\" stroke-width=\"1\">\n";
  volts.eachTick([&](double v) {
    out_ << "<line x1=\"" << num(Left) << "\" x2=\"" << num(Left + PlotWidth) << "\" y1=\""
         << num(y(v)) << "\" y2=\"" << num(y(v)) << "\"/>\n";
  });
  // About ten divisions: 3 s gives a step of 0.5 s and seven lines. The loop condition has the
  // same tolerance as eachTick and stops after 81 lines at the latest.
  const double tStep = niceStep(duration, 10);
  for (int i = 0; i <= MaxTicks * 2 && tStep * i <= duration + tStep * 1e-6; ++i) {
    const double px = Left + PlotWidth * (tStep * i) / duration;
    out_ << "<line x1=\"" << num(px) << "\" x2=\"" << num(px) << "\" y1=\"" << num(InputTop)
         << "\" y2=\"" << num(axisY) << "\"/>\n";
  }
  out_ << "</g>\n";
  out_ << "<rect x=\"" << num(Left) << "\" y=\"" << num(InputTop) << "\" width=\"" << num(PlotWidth)
       << "\" height=\"" << num(InputHeight) << "\" fill=\"none\" stroke=\"#333\"/>\n";
  for (std::size_t p = 0; p < panels; ++p) {
    out_ << "<rect x=\"" << num(Left) << "\" y=\"" << num(panelTop(p)) << "\" width=\""
         << num(PlotWidth) << "\" height=\"" << num(StepHeight)
         << "\" fill=\"none\" stroke=\"#333\"/>\n";
  }

  // Each watched pin's scale: false and true, or the range of the values it took.
  std::vector<Axis> scales;
  // One scale is added for each pin, booleans included, so that the index matches the panel. A pin
  // with no finite value keeps 0 to 1.
  for (std::size_t p = 0; p < panels; ++p) {
    double lo = 0.0, hi = 1.0;
    if (!curves_[p].empty()) {
      bool any = false;
      for (const Range& range : curves_[p]) {
        if (!range.any) continue;
        // The first range replaces the defaults, so values between 3 and 5 are scaled to 3 to 5
        // rather than down to 0.
        lo = any ? std::min(lo, range.low) : range.low;
        hi = any ? std::max(hi, range.high) : range.high;
        any = true;
      }
    } else if (!isBool(header.watched[p])) {
      bool any = false;
      for (const auto& [clock, value] : steps_[p]) {
        const double v = numeric(value);
        if (!std::isfinite(v)) continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
      }
    }
    scales.emplace_back(lo, hi, 2);
  }
  // Leaves 10 units free above and below, so the trace moves over 50. On a scale from 3 to 5 in
  // the first panel, a 4 lies at 406 - 25 = 381. It reads scales by reference and can be used only
  // once they are filled.
  auto yStep = [&](std::size_t p, const PinValue& value) {
    const double top = panelTop(p) + 10.0, bottom = panelTop(p) + StepHeight - 10.0;
    if (isBool(header.watched[p])) return isTrue(value) ? top : bottom;
    double v = numeric(value);
    // NaN goes to the bottom, and the clamp puts infinities on the nearer edge.
    if (std::isnan(v)) v = scales[p].min;
    v = std::clamp(v, scales[p].min, scales[p].max);
    return bottom - (bottom - top) * (v - scales[p].min) / (scales[p].max - scales[p].min);
  };

  // Axis labels.
  out_ << "<g fill=\"#333\" text-anchor=\"end\">\n";
  volts.eachTick([&](double v) {
    // The 4 units lower the baseline so that the 12-unit text looks centred on its grid line.
    out_ << "<text x=\"" << num(Left - 6) << "\" y=\"" << num(y(v) + 4) << "\">"
         << label(v, volts.step) << "</text>\n";
  });
  for (std::size_t p = 0; p < panels; ++p) {
    const bool boolean = isBool(header.watched[p]);
    // Only the boolean value is used. For a number, the scale's max lies exactly 10 below the
    // panel's top by the formula in yStep, so the position is written directly.
    const PinValue high =
        boolean ? PinValue::ofInt(vorlanx::PinDataType::Bool, 1) : PinValue::ofFloat(0.0f);
    const double top = boolean ? yStep(p, high) : panelTop(p) + 10.0;
    const double bottom = panelTop(p) + StepHeight - 10.0;
    out_ << "<text x=\"" << num(Left - 6) << "\" y=\"" << num(top + 4) << "\">"
         << (boolean ? std::string("true") : label(scales[p].max, scales[p].step)) << "</text>\n";
    out_ << "<text x=\"" << num(Left - 6) << "\" y=\"" << num(bottom + 4) << "\">"
         << (boolean ? std::string("false") : label(scales[p].min, scales[p].step)) << "</text>\n";
  }
  out_ << "</g>\n";
  // The text is moved into place first and then rotated about its own anchor, which centres it
  // along the panel's height.
  out_ << "<text transform=\"translate(18 " << num(InputTop + InputHeight / 2)
       << ") rotate(-90)\" text-anchor=\"middle\">"
       << "input (V)</text>\n";
  for (std::size_t p = 0; p < panels; ++p) {
    out_ << "<text transform=\"translate(18 " << num(panelTop(p) + StepHeight / 2)
         << ") rotate(-90)\" text-anchor=\"middle\">" << escaped(header.watched[p].name)
         << "</text>\n";
  }
  out_ << "<g fill=\"#333\" text-anchor=\"middle\">\n";
  // Must keep the condition and position of the grid loop above, or the labels part from their
  // lines.
  for (int i = 0; i <= MaxTicks * 2 && tStep * i <= duration + tStep * 1e-6; ++i) {
    out_ << "<text x=\"" << num(Left + PlotWidth * (tStep * i) / duration) << "\" y=\""
         << num(axisY + 18) << "\">" << label(tStep * i, tStep) << "</text>\n";
  }
  out_ << "<text x=\"" << num(Left + PlotWidth / 2) << "\" y=\"" << num(axisY + 38)
       << "\">time (s)</text>\n";
  out_ << "</g>\n";

  // The input: down each column's band and on to the next, broken where a column holds no
  // finite sample.
  bool open = false;
  for (int c = 0; c < count; ++c) {
    const Column& column = band[static_cast<std::size_t>(c)];
    if (!column.finite) {
      if (open) out_ << "\"/>\n";
      open = false;
      continue;
    }
    if (!open) {
      out_ << "<polyline fill=\"none\" stroke=\"" << InputColour
           << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"";
      open = true;
    }
    // The middle of the column, so that the line covers the pixel instead of straddling two.
    const double px = Left + c + 0.5;
    out_ << num(px) << "," << num(y(column.high)) << " ";
    // A column with a single value gets one point, as a second would lie on the first.
    if (column.low != column.high) out_ << num(px) << "," << num(y(column.low)) << " ";
  }
  if (open) out_ << "\"/>\n";
  // The marks are kept out of the polyline, because a column can hold finite samples and off-scale
  // ones together.
  if (offScale) {
    // Infinities at the edge they lie beyond, NaN as a mark along the bottom.
    out_ << "<g fill=\"" << OffScaleColour << "\">\n";
    for (int c = 0; c < count; ++c) {
      const Column& column = band[static_cast<std::size_t>(c)];
      const double px = Left + c;
      if (column.above)
        out_ << "<rect x=\"" << num(px) << "\" y=\"" << num(InputTop)
             << "\" width=\"1\" height=\"6\"/>\n";
      if (column.below) {
        out_ << "<rect x=\"" << num(px) << "\" y=\"" << num(InputTop + InputHeight - 6)
             << "\" width=\"1\" height=\"6\"/>\n";
      }
    }
    out_ << "</g>\n";
    // NaN, which lies nowhere on the axis, as a mark of its own just below the panel.
    out_ << "<g fill=\"" << NanColour << "\">\n";
    for (int c = 0; c < count; ++c) {
      if (!band[static_cast<std::size_t>(c)].nan) continue;
      out_ << "<rect x=\"" << num(Left + c) << "\" y=\"" << num(InputTop + InputHeight + 2)
           << "\" width=\"1\" height=\"8\"/>\n";
    }
    out_ << "</g>\n";
  }

  // Property changes: a line through every panel at the change, named at its top.
  if (!header.changes.empty()) {
    out_ << "<g stroke=\"" << ChangeColour << "\" stroke-width=\"1\" stroke-dasharray=\"2 3\">\n";
    // The changes are the header's list, known beforehand; those later than the end of an
    // interrupted run are moved onto the right edge by the clamp in x.
    for (const PropertyChange& change : header.changes) {
      out_ << "<line x1=\"" << num(x(change.clock)) << "\" x2=\"" << num(x(change.clock))
           << "\" y1=\"" << num(InputTop) << "\" y2=\"" << num(axisY) << "\"/>\n";
    }
    out_ << "</g>\n<g fill=\"" << ChangeColour << "\" font-size=\"10\">\n";
    for (const PropertyChange& change : header.changes) {
      out_ << "<text x=\"" << num(x(change.clock) + 3) << "\" y=\"" << num(InputTop + 11) << "\">"
           << escaped(header.pinName(change.row) + " = " +
                      header.valueText(change.row, change.value))
           << "</text>\n";
    }
    out_ << "</g>\n";
  }

  // The level, a dashed step line.
  if (!level_.empty()) {
    out_ << "<polyline fill=\"none\" stroke=\"" << LevelColour
         << "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\" points=\"";
    for (std::size_t i = 0; i < level_.size(); ++i) {
      const double value = level_[i].second;
      // Each value lasts until the next entry's clock, the last one until the end. A level of 1
      // that becomes 2 at clock 48000 gives the points (0, 1), (48000, 1), (48000, 2) and (end,
      // 2).
      const std::int64_t to = i + 1 < level_.size() ? level_[i + 1].first : samples;
      out_ << num(x(level_[i].first)) << "," << num(y(value)) << " " << num(x(to)) << ","
           << num(y(value)) << " ";
    }
    out_ << "\"/>\n";
  }

  // Each watched pin, a step trace; an audio output, down each column's range and on.
  for (std::size_t p = 0; p < panels; ++p) {
    if (!curves_[p].empty()) {
      bool drawing = false;
      for (std::size_t c = 0; c < curves_[p].size(); ++c) {
        const Range& range = curves_[p][c];
        // A column without a finite sample ends the line, so a gap is not bridged by a stroke that
        // suggests values.
        if (!range.any) {
          if (drawing) out_ << "\"/>\n";
          drawing = false;
          continue;
        }
        if (!drawing) {
          out_ << "<polyline fill=\"none\" stroke=\"" << StepColours[p % std::size(StepColours)]
               << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"";
          drawing = true;
        }
        const double px = Left + static_cast<double>(c) + 0.5;
        // Wrapped as a Float because numeric would read any other tag as an integer. Narrowing to
        // float may round past the scale's end, which the clamp in yStep catches.
        out_ << num(px) << "," << num(yStep(p, PinValue::ofFloat(static_cast<float>(range.high))))
             << " ";
        if (range.low != range.high)
          out_ << num(px) << "," << num(yStep(p, PinValue::ofFloat(static_cast<float>(range.low))))
               << " ";
      }
      if (drawing) out_ << "\"/>\n";
      continue;
    }
    out_ << "<polyline fill=\"none\" stroke=\"" << StepColours[p % std::size(StepColours)]
         << "\" stroke-width=\"2\" points=\"";
    // Until its first event a pin is drawn at zero. On a scale from 3 to 5 the clamp puts that on
    // the lower edge.
    PinValue previous = PinValue::ofInt(header.watched[p].dataType, 0);
    out_ << num(x(0)) << "," << num(yStep(p, previous)) << " ";
    for (const auto& [clock, value] : steps_[p]) {
      // Two points make a step: along at the old value up to the clock, then straight to the new
      // one. Joining the values alone would draw slopes.
      out_ << num(x(clock)) << "," << num(yStep(p, previous)) << " " << num(x(clock)) << ","
           << num(yStep(p, value)) << " ";
      previous = value;
    }
    // Carries the last value on to the end; for a pin with no events this makes a flat line across
    // the panel.
    out_ << num(x(samples)) << "," << num(yStep(p, previous)) << "\"/>\n";
  }

  // Legend.
  const double ly = height - 14.0;
  double lx = Left;
  // The dash text goes directly after a closing quote, so it must be empty or begin with a space.
  auto legend = [&](const char* colour, const char* dash, const std::string& text, bool box) {
    if (box) {
      out_ << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 9)
           << "\" width=\"22\" height=\"10\" fill=\"" << colour << "\" stroke=\"#bbb\"/>\n";
    } else {
      out_ << "<line x1=\"" << num(lx) << "\" x2=\"" << num(lx + 22) << "\" y1=\"" << num(ly - 4)
           << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << colour << "\" stroke-width=\"2\""
           << dash << "/>\n";
    }
    out_ << "<text x=\"" << num(lx + 28) << "\" y=\"" << num(ly) << "\">" << escaped(text)
         << "</text>\n";
    // Entries share one row, each starting after an estimate of 7 units a byte: "input voltage"
    // has 13, so the next entry starts at 70 + 34 + 91 = 195.
    lx += 34.0 + 7.0 * static_cast<double>(text.size());
  };
  legend(InputColour, "", "input voltage", false);
  if (!level_.empty()) legend(LevelColour, " stroke-dasharray=\"6 4\"", "threshold", false);
  for (std::size_t p = 0; p < panels; ++p) {
    legend(StepColours[p % std::size(StepColours)], "",
           header.watched[p].name + (header.watched[p].guiSide ? " (GUI side)" : ""), false);
  }
  // Listed even when the module did not sleep, unlike the entries that depend on what the run
  // held.
  legend(SleepColour, "", "module asleep", true);
  if (!header.changes.empty())
    legend(ChangeColour, " stroke-dasharray=\"2 3\"", "property change", false);
  if (offScale) {
    // The two kinds have separate flags, so a run with NaN alone does not list the mark for
    // infinities.
    if (anyInfinite) legend(OffScaleColour, "", "infinite (at the edge it lies beyond)", true);
    if (anyNan) legend(NanColour, "", "NaN (below the panel)", true);
  }
  out_ << "</svg>\n";
}

}  // namespace vxhost
