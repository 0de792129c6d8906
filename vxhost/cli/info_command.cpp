/*
 * Reports what a module file says about itself: its identity, its exports and the pin table of one
 * chosen module. infoCommand checks the arguments, resolves and loads the file, and reads the pin
 * layout through a DSP instance before it writes anything. The JSON, when asked for, is written
 * and closed first; if it went to standard output the command ends there, otherwise the text
 * follows. The JSON helpers share one object between them: writeIdentity leaves it open, and
 * either writePins or writeJson closes it.
 */
#include "vxhost/cli/info_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "vxhost/cli/module_search.h"
#include "vxhost/cli/output_file.h"
#include "vxhost/cli/output_targets.h"
#include "vxhost/cli/run_options.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/output/json_text.h"
#include "vxhost/output/printable_text.h"

namespace vxhost::cli {

namespace {

std::string hexFlags(std::uint32_t flags) {
  // The longest result, 0xFFFFFFFF, takes 11 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", flags);
  return text;
}

// For a list pin the raw default says little by itself, so the formatted value is put after it; a
// pin without a default shows a dash.
std::string defaultColumn(const PinInfo& pin) {
  if (!pin.hasDefault) return "-";
  if (pin.dataType == vorlanx::PinDataType::List) {
    return pin.defaultText + " = " + formatPinValue(pin, defaultValue(pin));
  }
  return pin.defaultText;
}

// Continuation lines are indented by ten spaces, so the label has to be ten characters wide for
// the text to line up. An empty text still prints its label, with the trailing spaces cut off.
void writeLines(std::ostream& out, const char* label, const std::string& text) {
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // When no newline is left, end is npos, and substr with that length takes the rest of the
    // text.
    std::string line = (first ? label : "          ") +
                       text.substr(start, end == std::string::npos ? end : end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Columns a text takes at a UTF-8 terminal: its characters, not its bytes (the texts shown are
// escaped first, so every byte left is part of a character).
std::size_t displayWidth(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. The letter é is stored as C3
  // A9: the first byte counts, the second does not, which gives one column.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The word is shown signed and as its bit pattern, so -1 becomes "-1 (0xFFFFFFFF)".
std::string hexWord(std::int32_t word) {
  char text[32];
  std::snprintf(text, sizeof text, "%d (0x%X)", word, static_cast<unsigned>(word));
  return text;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

std::string jsonStrings(const std::vector<std::string>& texts) {
  std::string list = "[";
  // The opening bracket already makes the size 1, so a comma is written from the second text on.
  for (const std::string& text : texts) list += (list.size() > 1 ? ", " : "") + jsonString(text);
  return list + "]";
}

// The pin table, the end of a module's record.
void writePins(std::ostream& out, const PinLayout& layout) {
  // The leading comma continues the object writeIdentity left open, and the last line of this
  // function closes it.
  out << ",\n \"dsp_pins\": " << layout.dspPinCount() << ",\n \"pins\": [";
  bool first = true;
  for (const PinInfo& pin : layout.pins()) {
    std::vector<std::string> flagList;
    const std::string names = flagNames(pin.flags);
    // Splits the names at each bar and drops empty pieces. Setting end to the size for the last
    // piece moves start past the size, which ends the loop; an empty string gives an empty list.
    for (std::size_t start = 0; start < names.size();) {
      std::size_t end = names.find('|', start);
      if (end == std::string::npos) end = names.size();
      if (end > start) flagList.push_back(names.substr(start, end - start));
      start = end + 1;
    }
    // A pin that is not on the DSP side has null as its dsp_index, and a pin without a default has
    // null there, so a script can tell that from an empty default text.
    out << (first ? "\n  " : ",\n  ") << "{\"row\": " << pin.row << ", \"dsp_index\": "
        << (pin.onDspSide() ? std::to_string(pin.dspIndex) : std::string("null"))
        << ", \"name\": " << jsonString(pin.name)
        << ", \"direction\": " << jsonString(directionName(pin.direction))
        << ", \"type\": " << jsonString(dataTypeName(pin.dataType)) << ", \"default\": "
        << (pin.hasDefault ? jsonString(pin.defaultText) : std::string("null"));
    if (pin.hasDefault && pin.dataType == vorlanx::PinDataType::List) {
      out << ", \"default_item\": " << jsonString(formatPinValue(pin, defaultValue(pin)));
    }
    // Null stands for a pin without a list, while [] would be a list with no items.
    out << ", \"items\": " << (pin.hasList ? jsonStrings(pin.items) : std::string("null"))
        << ", \"flags\": " << pin.flags << ", \"flag_names\": " << jsonStrings(flagList)
        << ", \"aliases\": " << jsonStrings(propertyAliases(layout, pin)) << "}";
    first = false;
  }
  out << "\n ]}";
}

// Writes no closing brace, so the caller must either add the pin table or close the object itself.
void writeIdentity(std::ostream& out, std::size_t number, const ModuleIdentity& id) {
  out << "{\"number\": " << number << ", \"name\": " << jsonString(id.name)
      << ", \"id\": " << jsonString(id.id)
      << ", \"id_is_name\": " << jsonBool(id.nameAndIdShareText)
      << ", \"about\": " << jsonString(id.about) << ",\n \"words\": {\"offset_12\": " << id.word12
      << ", \"offset_16\": "
      << (id.word16Untouched ? std::string("null") : std::to_string(id.word16))
      << ", \"offset_20\": " << id.word20 << "}";
}

// Every module of the file; the chosen one with its pin table.
void writeJson(std::ostream& out, const ModuleLibrary& library,
               const std::vector<ModuleIdentity>& modules, std::int32_t chosen,
               const PinLayout& layout) {
  // The ordinal fields are null when the ordinals were not compared, which differs from false, a
  // comparison that failed.
  const ExportCheck& exports = library.exportCheck();
  out << "{\"tool\": " << jsonString("vxhost " VORLANX_VERSION)
      << ", \"schema_version\": " << InfoJsonSchemaVersion
      << ",\n\"file\": " << jsonString(library.path())
      << ",\n\"exports\": {\"by_name\": true, \"ordinal_1_matches\": "
      << (exports.ordinalsChecked ? jsonBool(exports.ordinal1Matches) : "null")
      << ", \"ordinal_2_matches\": "
      << (exports.ordinalsChecked ? jsonBool(exports.ordinal2Matches) : "null")
      << "},\n\"module\": " << chosen << ",\n\"modules\": [\n";
  for (std::size_t number = 0; number < modules.size(); ++number) {
    writeIdentity(out, number, modules[number]);
    // The pin layout belongs to the chosen module alone, so the other records are closed without
    // one.
    if (static_cast<std::int32_t>(number) == chosen) {
      writePins(out, layout);
    } else {
      out << "}";
    }
    out << (number + 1 < modules.size() ? ",\n" : "\n");
  }
  out << "]}\n";
}

}  // namespace

int infoCommand(const std::string& module, std::ostream& text,
                const std::optional<std::string>& jsonFile, std::int32_t moduleNumber) {
  if (jsonFile && jsonFile->empty())
    throw UsageError("--json: no file named; give a file name, or - for standard output");
  const std::string modulePath = resolveModulePath(module);
  // This comes before the JSON file is opened, so that the output cannot take the place of the
  // module about to be read.
  if (jsonFile) refuseSharedFiles({{"the module", modulePath}}, {{"--json", *jsonFile}});
  const std::shared_ptr<const ModuleLibrary> library = ModuleLibrary::load(modulePath);
  const std::vector<ModuleIdentity> modules = library->modules();
  // Past this check the number is a valid index into modules from above; main's option range
  // already keeps out negative numbers.
  if (moduleNumber >= static_cast<std::int32_t>(modules.size())) {
    throw UsageError("--module " + std::to_string(moduleNumber) + ": " + library->path() +
                     " holds " +
                     (modules.size() == 1 ? std::string("module 0 only")
                                          : "modules 0 to " + std::to_string(modules.size() - 1)));
  }
  // The pin table is the DSP instance's to tell; the instance is made, asked and closed unopened.
  DspInstance dsp(library, moduleNumber);
  const PinLayout& layout = dsp.readPinLayout();
  std::optional<OutputFile> json;
  if (jsonFile) {
    json.emplace(*jsonFile);
    // The whole record is written and closed before the first line of text, so the two never mix.
    writeJson(json->stream(), *library, modules, moduleNumber, layout);
    json->close();
    if (json->path() == "-") return ExitSuccess;
  }
  std::ostream& out = text;
  const ModuleIdentity& id = modules[static_cast<std::size_t>(moduleNumber)];
  // The number is added just when the file holds more than one module, as it would tell nothing
  // otherwise.
  out << "Module    " << library->path()
      << (modules.size() > 1 ? " (module " + std::to_string(moduleNumber) + ")" : "") << "\n";
  out << "Name      " << id.name << "\n";
  out << "Id        " << id.id
      << (id.nameAndIdShareText ? " (the name's own text: the id word points at the name)" : "")
      << "\n";
  writeLines(out, "About     ", id.about);
  out << "Words     offset 12: " << hexWord(id.word12) << ", offset 16: "
      << (id.word16Untouched ? std::string("left as the host put it") : hexWord(id.word16))
      << ", offset 20: " << hexWord(id.word20) << "\n"
      << "          (the identity record's words without a name: what they mean is the host's to "
         "say;\n"
      << "          shown as the module wrote them)\n";
  const ExportCheck& check = library->exportCheck();
  out << "Exports   getModuleProperties and makeModule by name";
  if (check.ordinalsChecked) {
    out << "; ordinal 1 " << (check.ordinal1Matches ? "matches" : "DOES NOT match")
        << ", ordinal 2 " << (check.ordinal2Matches ? "matches" : "DOES NOT match");
  }
  out << "\n";
  if (modules.size() > 1) {
    out << "Modules   " << modules.size() << " in the file; --module N shows another\n";
    for (std::size_t number = 0; number < modules.size(); ++number) {
      out << "          " << (static_cast<std::int32_t>(number) == moduleNumber ? "* " : "  ")
          << number << " \"" << modules[number].name << "\" (id \"" << modules[number].id
          << "\")\n";
    }
  }

  out << "\nPins      " << layout.rowCount() << " in the table, " << layout.dspPinCount()
      << " on the DSP side (the host reports " << layout.dspPinCount() << " DSP pins)\n\n";

  // One printed line of the table. The heading row has a null pin; the other rows point into the
  // layout's own pins, which must therefore outlive the rows.
  struct Row {
    std::vector<std::string> cells;
    const PinInfo* pin;
  };
  std::vector<Row> rows;
  rows.push_back(
      {{"row", "dsp", "name", "direction", "type", "default", "flags", "alias"}, nullptr});
  for (const PinInfo& pin : layout.pins()) {
    std::string flags = hexFlags(pin.flags);
    const std::string names = flagNames(pin.flags);
    if (!names.empty()) flags += " " + names;
    // Escaped before the columns are measured, so that they line up as shown.
    rows.push_back({{std::to_string(pin.row), pin.onDspSide() ? std::to_string(pin.dspIndex) : "-",
                     "\"" + printableText(pin.name) + "\"", directionName(pin.direction),
                     dataTypeName(pin.dataType), printableText(defaultColumn(pin)), flags,
                     printableText(joined(propertyAliases(layout, pin)))},
                    &pin});
  }
  // The widths are sized from the heading, so a new column needs a cell in the heading and in the
  // pin rows alike; a longer row would index past the end.
  std::vector<std::size_t> widths(rows.front().cells.size(), 0);
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < row.cells.size(); ++c)
      widths[c] = std::max(widths[c], displayWidth(row.cells[c]));
  }
  for (const Row& row : rows) {
    std::string line = " ";
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const std::string& cell = row.cells[c];
      // The two number columns, row and dsp, are aligned right: with a width of 3, "7" becomes "
      // 7". The other cells are padded after the text, except the last, which needs no padding.
      const bool right = c < 2;
      const std::string pad(widths[c] - displayWidth(cell), ' ');
      line += " " + (right ? pad + cell : cell + (c + 1 < row.cells.size() ? pad : ""));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
    if (row.pin != nullptr && row.pin->hasList) {
      std::string items;
      for (std::size_t i = 0; i < row.pin->items.size(); ++i) {
        items += (i == 0 ? "" : ", ") + std::to_string(i) + " \"" + row.pin->items[i] + "\"";
      }
      // Puts the items under the name column: a leading space, a gap before each of the two number
      // columns and one before the name make the 4. With both columns 3 wide the indent is 10.
      out << std::string(widths[0] + widths[1] + 4, ' ') << "items: " << items << "\n";
    }
  }
  return ExitSuccess;
}

}  // namespace vxhost::cli
