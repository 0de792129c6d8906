#include "vxhost/cli/info_command.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "vxhost/cli/module_search.h"
#include "vxhost/cli/run_options.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/output/printable_text.h"

namespace vxhost::cli {

namespace {

std::string hexFlags(std::uint32_t flags) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", flags);
  return text;
}

std::string defaultColumn(const PinInfo& pin) {
  if (!pin.hasDefault) return "-";
  if (pin.dataType == vorlanx::PinDataType::List) {
    return pin.defaultText + " = " + formatPinValue(pin, defaultValue(pin));
  }
  return pin.defaultText;
}

void writeLines(std::ostream& out, const char* label, const std::string& text) {
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string line = (first ? label : "          ") + text.substr(start, end == std::string::npos ? end : end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

int infoCommand(const std::string& module, std::ostream& out) {
  const std::shared_ptr<const ModuleLibrary> library = ModuleLibrary::load(resolveModulePath(module));
  const ModuleIdentity& id = library->identity();
  out << "Module    " << library->path() << "\n";
  out << "Name      " << id.name << "\n";
  out << "Id        " << id.id << (id.nameAndIdShareText ? " (the name's own text)" : "") << "\n";
  writeLines(out, "About     ", id.about);
  out << "Words     offset 12: " << id.word12 << ", offset 16: "
      << (id.word16Untouched ? std::string("left as the host put it") : std::to_string(id.word16))
      << ", offset 20: " << id.word20 << "\n";
  const ExportCheck& check = library->exportCheck();
  out << "Exports   getModuleProperties and makeModule by name";
  if (check.ordinalsChecked) {
    out << "; ordinal 1 " << (check.ordinal1Matches ? "matches" : "DOES NOT match") << ", ordinal 2 "
        << (check.ordinal2Matches ? "matches" : "DOES NOT match");
  }
  out << "\n";

  // The pin table is the DSP instance's to tell; the instance is made, asked and closed unopened.
  DspInstance dsp(library);
  const PinLayout& layout = dsp.readPinLayout();
  out << "\nPins      " << layout.rowCount() << " in the table, " << layout.dspPinCount()
      << " on the DSP side (the host reports " << layout.dspPinCount() << " DSP pins)\n\n";

  struct Row {
    std::vector<std::string> cells;
    const PinInfo* pin;
  };
  std::vector<Row> rows;
  rows.push_back({{"row", "dsp", "name", "direction", "type", "default", "flags", "alias"}, nullptr});
  for (const PinInfo& pin : layout.pins()) {
    std::string flags = hexFlags(pin.flags);
    const std::string names = flagNames(pin.flags);
    if (!names.empty()) flags += " " + names;
    // Escaped before the columns are measured, so that they line up as shown.
    rows.push_back({{std::to_string(pin.row), pin.onDspSide() ? std::to_string(pin.dspIndex) : "-",
                     "\"" + printableText(pin.name) + "\"", directionName(pin.direction), dataTypeName(pin.dataType),
                     printableText(defaultColumn(pin)), flags, propertyAlias(layout, pin)},
                    &pin});
  }
  std::vector<std::size_t> widths(rows.front().cells.size(), 0);
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < row.cells.size(); ++c) widths[c] = std::max(widths[c], row.cells[c].size());
  }
  for (const Row& row : rows) {
    std::string line = " ";
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const std::string& cell = row.cells[c];
      const bool right = c < 2;
      const std::string pad(widths[c] - cell.size(), ' ');
      line += " " + (right ? pad + cell : cell + (c + 1 < row.cells.size() ? pad : ""));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
    if (row.pin != nullptr && row.pin->hasList) {
      std::string items;
      for (std::size_t i = 0; i < row.pin->items.size(); ++i) {
        items += (i == 0 ? "" : ", ") + std::to_string(i) + " \"" + row.pin->items[i] + "\"";
      }
      out << std::string(widths[0] + widths[1] + 4, ' ') << "items: " << items << "\n";
    }
  }
  return ExitSuccess;
}

}  // namespace vxhost::cli
