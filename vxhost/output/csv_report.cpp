#include "vxhost/output/csv_report.h"

#include <cstdio>
#include <string>

namespace vxhost {

namespace {

// Pin names may hold commas or quotes; a quoted field keeps them intact.
std::string csvField(const std::string& text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

}  // namespace

void writeCsvReport(std::ostream& out, const RunRecord& record) {
  out << "time_s,clock,dsp_pin,pin,state,value,input_volts,bool\n";
  for (const PinReport& report : record.log->reports) {
    const PinInfo* pin = record.layout->row(report.row);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%.6f,%lld,%d,", record.seconds(report.clock),
                  static_cast<long long>(report.clock), report.dspIndex);
    out << numbers << csvField(pin != nullptr ? pin->name : std::string()) << "," << stateName(report.state) << ","
        << (pin != nullptr ? formatPinValue(*pin, report.value) : std::to_string(report.value.asInt()));
    std::snprintf(numbers, sizeof numbers, ",%.6f,%d\n", record.signal->voltsAt(report.clock),
                  record.boolAt(report.clock) != 0 ? 1 : 0);
    out << numbers;
  }
}

}  // namespace vxhost
