/*
 * Writes one CSV line per report: seven fixed columns, then the watched pins. begin and report
 * both walk header.watched in the same order, which is what keeps each cell under its pin's name.
 * begin has to come first, as it writes the line of names.
 */
#include "vxhost/output/csv_report.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace vxhost {

namespace {

// Pin names may hold commas or quotes; a quoted field keeps them intact.
std::string csvField(const std::string& text) {
  // A quote inside is doubled: a"b becomes "a""b".
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// A column name stays bare where it is a plain word.
std::string columnName(const std::string& name) {
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return csvField(name);
  }
  // An empty name is written as a pair of quotes, so the column is still visible.
  return name.empty() ? csvField(name) : name;
}

}  // namespace

void CsvReport::begin(const RunHeader& header) {
  out_ << "time_s,clock,dsp_pin,pin,state,value,input_volts";
  for (const WatchedPin& pin : header.watched) out_ << "," << columnName(pin.name);
  out_ << "\n";
}

void CsvReport::report(const RunHeader& header, const ReportRow& row) {
  const PinReport& report = row.report;
  // Null for a row the layout does not know; the name is then empty and the value a plain integer.
  const PinInfo* pin = header.layout.row(report.row);
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%.6f,%lld,%d,", header.seconds(report.clock),
                static_cast<long long>(report.clock), report.dspIndex);
  out_ << numbers << csvField(pin != nullptr ? pin->name : std::string()) << ","
       << stateName(report.state) << ","
       << (pin == nullptr ? std::to_string(report.value.asInt())
           : pin->dataType == vorlanx::PinDataType::AudioStream
               ? header.valueText(report.row, report.value)
               : formatPinValue(*pin, report.value));
  const double volts = header.signal->voltsAt(report.clock);
  // In fixed notation a double can take over 300 characters, more than the buffer holds, so from
  // 1e9 up the exponent form is used. NaN and infinities print as short words either way.
  std::snprintf(numbers, sizeof numbers,
                std::isfinite(volts) && std::fabs(volts) >= 1e9 ? ",%.6e" : ",%.6f", volts);
  out_ << numbers;
  for (std::size_t w = 0; w < header.watched.size(); ++w) {
    // A missing or shorter list of texts gives an empty field, so the number of columns holds.
    const std::string text =
        row.watchedTexts != nullptr && w < row.watchedTexts->size() ? (*row.watchedTexts)[w] : "";
    const PinInfo* watched = header.layout.row(header.watched[w].row);
    out_ << ","
         << (watched != nullptr && carriesText(*watched)
                 ? csvField(text)
                 : header.valueText(header.watched[w].row, (*row.watched)[w]));
  }
  out_ << "\n";
  ++rows_;
}

}  // namespace vxhost
