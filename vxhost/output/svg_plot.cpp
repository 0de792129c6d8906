#include "vxhost/output/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vxhost {

namespace {

constexpr double Width = 960.0;
constexpr double Left = 70.0;
constexpr double Right = 24.0;
constexpr double InputTop = 50.0;
constexpr double InputHeight = 260.0;
constexpr double BoolTop = InputTop + InputHeight + 36.0;
constexpr double BoolHeight = 70.0;
constexpr double AxisY = BoolTop + BoolHeight;
constexpr double Height = AxisY + 70.0;
constexpr double PlotWidth = Width - Left - Right;

const char* const InputColour = "#1f5fbf";
const char* const ThresholdColour = "#d62728";
const char* const BoolColour = "#2a9d3a";
const char* const SleepColour = "#e9e9ef";

std::string num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string label(double value, double step) {
  char text[32];
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  std::snprintf(text, sizeof text, "%.*f", std::max(decimals, 0), std::fabs(value) < step * 1e-6 ? 0.0 : value);
  return text;
}

std::string escaped(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      default: result += c;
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
  return 10.0 * power;
}

}  // namespace

void writeSvgPlot(std::ostream& out, const RunRecord& record) {
  const std::int64_t samples = std::max<std::int64_t>(record.samples, 1);
  const double duration = record.seconds(samples);
  auto x = [&](std::int64_t clock) {
    return Left + PlotWidth * static_cast<double>(std::clamp<std::int64_t>(clock, 0, samples)) /
                      static_cast<double>(samples);
  };

  // Per pixel column, the lowest and highest input value, so that fast signals fill their band.
  const int columns = static_cast<int>(PlotWidth);
  std::vector<double> low(static_cast<std::size_t>(columns)), high(static_cast<std::size_t>(columns));
  double lowest = 0.0, highest = 0.0;
  for (int c = 0; c < columns; ++c) {
    const auto from = static_cast<std::int64_t>(static_cast<double>(samples) * c / columns);
    const auto to = std::max(from + 1, static_cast<std::int64_t>(static_cast<double>(samples) * (c + 1) / columns));
    double lo = record.signal->voltsAt(from), hi = lo;
    const std::int64_t stride = std::max<std::int64_t>(1, (to - from) / 512);
    for (std::int64_t t = from; t < to; t += stride) {
      const double v = record.signal->voltsAt(t);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    low[static_cast<std::size_t>(c)] = lo;
    high[static_cast<std::size_t>(c)] = hi;
    lowest = std::min(lowest, lo);
    highest = std::max(highest, hi);
  }

  // The threshold as steps over time.
  std::vector<std::pair<std::int64_t, double>> threshold;
  if (record.thresholdRow >= 0) {
    threshold.emplace_back(0, record.propertyAt(record.thresholdRow, 0).asFloat());
    for (const PropertyChange& change : record.propertyChanges) {
      if (change.row == record.thresholdRow) threshold.emplace_back(change.clock, change.value.asFloat());
    }
    for (const auto& [clock, value] : threshold) {
      if (std::isfinite(value)) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
      }
    }
  }
  if (highest - lowest < 1.0) {
    highest += 0.5;
    lowest -= 0.5;
  }
  const double vStep = niceStep(highest - lowest, 6);
  const double vMin = std::floor(lowest / vStep) * vStep;
  const double vMax = std::ceil(highest / vStep) * vStep;
  auto y = [&](double volts) { return InputTop + InputHeight * (vMax - volts) / (vMax - vMin); };
  auto yBool = [&](std::int32_t value) { return value != 0 ? BoolTop + 10.0 : BoolTop + BoolHeight - 10.0; };

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(Width) << "\" height=\"" << num(Height)
      << "\" viewBox=\"0 0 " << num(Width) << " " << num(Height)
      << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
  out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out << "<text x=\"" << num(Left) << "\" y=\"22\" font-size=\"15\" font-weight=\"bold\">"
      << escaped(record.moduleName) << ": input voltage and \"Bool\"</text>\n";
  out << "<text x=\"" << num(Left) << "\" y=\"40\" fill=\"#555\">" << escaped(record.signalText) << "</text>\n";

  // Sleeping stretches, behind everything else.
  for (const SleepSpan& span : record.sleeps) {
    const double x0 = x(span.from), x1 = x(span.to);
    out << "<rect x=\"" << num(x0) << "\" y=\"" << num(InputTop) << "\" width=\"" << num(std::max(x1 - x0, 0.5))
        << "\" height=\"" << num(AxisY - InputTop) << "\" fill=\"" << SleepColour << "\"/>\n";
  }

  // Panels and grid.
  out << "<g stroke=\"#ccc\" stroke-width=\"1\">\n";
  for (double v = vMin; v <= vMax + vStep * 1e-6; v += vStep) {
    out << "<line x1=\"" << num(Left) << "\" x2=\"" << num(Left + PlotWidth) << "\" y1=\"" << num(y(v))
        << "\" y2=\"" << num(y(v)) << "\"/>\n";
  }
  const double tStep = niceStep(duration, 10);
  for (double t = 0.0; t <= duration + tStep * 1e-6; t += tStep) {
    const double px = Left + PlotWidth * t / duration;
    out << "<line x1=\"" << num(px) << "\" x2=\"" << num(px) << "\" y1=\"" << num(InputTop) << "\" y2=\""
        << num(AxisY) << "\"/>\n";
  }
  out << "</g>\n";
  out << "<rect x=\"" << num(Left) << "\" y=\"" << num(InputTop) << "\" width=\"" << num(PlotWidth)
      << "\" height=\"" << num(InputHeight) << "\" fill=\"none\" stroke=\"#333\"/>\n";
  out << "<rect x=\"" << num(Left) << "\" y=\"" << num(BoolTop) << "\" width=\"" << num(PlotWidth)
      << "\" height=\"" << num(BoolHeight) << "\" fill=\"none\" stroke=\"#333\"/>\n";

  // Axis labels.
  out << "<g fill=\"#333\" text-anchor=\"end\">\n";
  for (double v = vMin; v <= vMax + vStep * 1e-6; v += vStep) {
    out << "<text x=\"" << num(Left - 6) << "\" y=\"" << num(y(v) + 4) << "\">" << label(v, vStep) << "</text>\n";
  }
  out << "<text x=\"" << num(Left - 6) << "\" y=\"" << num(yBool(1) + 4) << "\">true</text>\n";
  out << "<text x=\"" << num(Left - 6) << "\" y=\"" << num(yBool(0) + 4) << "\">false</text>\n";
  out << "</g>\n";
  out << "<text transform=\"translate(18 " << num(InputTop + InputHeight / 2) << ") rotate(-90)\" text-anchor=\"middle\">"
      << "input (V)</text>\n";
  out << "<text transform=\"translate(18 " << num(BoolTop + BoolHeight / 2) << ") rotate(-90)\" text-anchor=\"middle\">"
      << "Bool</text>\n";
  out << "<g fill=\"#333\" text-anchor=\"middle\">\n";
  for (double t = 0.0; t <= duration + tStep * 1e-6; t += tStep) {
    out << "<text x=\"" << num(Left + PlotWidth * t / duration) << "\" y=\"" << num(AxisY + 18) << "\">"
        << label(t, tStep) << "</text>\n";
  }
  out << "<text x=\"" << num(Left + PlotWidth / 2) << "\" y=\"" << num(AxisY + 38) << "\">time (s)</text>\n";
  out << "</g>\n";

  // The input: down each column's band and on to the next.
  out << "<polyline fill=\"none\" stroke=\"" << InputColour << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"";
  for (int c = 0; c < columns; ++c) {
    const double px = Left + c + 0.5;
    out << num(px) << "," << num(y(high[static_cast<std::size_t>(c)])) << " ";
    if (low[static_cast<std::size_t>(c)] != high[static_cast<std::size_t>(c)]) {
      out << num(px) << "," << num(y(low[static_cast<std::size_t>(c)])) << " ";
    }
  }
  out << "\"/>\n";

  // The threshold, a dashed step line.
  if (!threshold.empty()) {
    out << "<polyline fill=\"none\" stroke=\"" << ThresholdColour
        << "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\" points=\"";
    for (std::size_t i = 0; i < threshold.size(); ++i) {
      const double value = std::isfinite(threshold[i].second) ? threshold[i].second : 0.0;
      const std::int64_t to = i + 1 < threshold.size() ? threshold[i + 1].first : samples;
      out << num(x(threshold[i].first)) << "," << num(y(value)) << " " << num(x(to)) << "," << num(y(value)) << " ";
    }
    out << "\"/>\n";
  }

  // "Bool", a step trace.
  out << "<polyline fill=\"none\" stroke=\"" << BoolColour << "\" stroke-width=\"2\" points=\"";
  std::int32_t previous = 0;
  out << num(x(0)) << "," << num(yBool(0)) << " ";
  for (const BoolChange& change : record.boolChanges) {
    out << num(x(change.clock)) << "," << num(yBool(previous)) << " " << num(x(change.clock)) << ","
        << num(yBool(change.value)) << " ";
    previous = change.value;
  }
  out << num(x(samples)) << "," << num(yBool(previous)) << "\"/>\n";

  // Legend.
  const double ly = Height - 14.0;
  double lx = Left;
  auto legend = [&](const char* colour, const char* dash, const std::string& text, bool box) {
    if (box) {
      out << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 9) << "\" width=\"22\" height=\"10\" fill=\"" << colour
          << "\" stroke=\"#bbb\"/>\n";
    } else {
      out << "<line x1=\"" << num(lx) << "\" x2=\"" << num(lx + 22) << "\" y1=\"" << num(ly - 4) << "\" y2=\""
          << num(ly - 4) << "\" stroke=\"" << colour << "\" stroke-width=\"2\"" << dash << "/>\n";
    }
    out << "<text x=\"" << num(lx + 28) << "\" y=\"" << num(ly) << "\">" << escaped(text) << "</text>\n";
    lx += 34.0 + 7.0 * static_cast<double>(text.size());
  };
  legend(InputColour, "", "input voltage", false);
  if (!threshold.empty()) legend(ThresholdColour, " stroke-dasharray=\"6 4\"", "threshold", false);
  legend(BoolColour, "", "Bool (GUI side)", false);
  legend(SleepColour, "", "module asleep", true);
  out << "</svg>\n";
}

}  // namespace vxhost
