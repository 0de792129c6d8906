// The pin table as the host reads it, row by row through DSP dispatcher opcode 6. Each row names
// its pin and gives codes of this ABI; property pins carry a default a host can read, List pins
// the items their values choose from. A row writes only the words that describe its pin and
// nothing past the record; the first index past the table, and every other index outside it,
// answers 0 and leaves the record exactly as the host filled it.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "vorlanx/dsp_opcodes.h"
#include "vxhost/check/audit/guarded_record.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_text.h"

namespace vxhost::check {

namespace {

using vorlanx::PinDataType;
using vorlanx::PinProperties;

// Ends readRows on a module that keeps answering 1; the highest index readRows sends is 1023.
constexpr std::int32_t MaxRows = 1024;
constexpr std::size_t TextBound = 4096;

// The guard has byte alignment, so it begins right where the record ends, and a nonzero byte
// written up to 32 bytes past the end shows in it. Zeros written over zeros leave no trace, which
// is one reason checkRowOnPattern asks each row again on a filled record.
struct ZeroedRecord {
  PinProperties record;
  unsigned char guard[32];
};

// The name is a copy, but the pointers inside the record are still the module's own. Later steps
// compare them by address and read the default and list through them.
struct Row {
  PinProperties record;
  std::string name;
};

// Gives row 3 "Gain" when the name is known, and just row 3 when it is empty or not yet read.
std::string rowName(std::int32_t row, const std::string& name = "") {
  return "row " + std::to_string(row) + (name.empty() ? "" : " \"" + name + "\"");
}

// Copies a text of the module, failing the check with what as the subject when it can't be read
// completely. Callers test the pointer for null first, so that a missing text gets its own
// message.
std::string pinText(const std::string& what, const char* text) {
  ModuleText read = readModuleText(text, TextBound);
  require(read.complete(), what + " " + read.problem());
  return std::move(read.text);
}

// The whole text must be a number: "1.5" gives 1.5, while "1.5x" gives nothing because strtod
// stops at the x. Empty text is turned away first, since strtod would return 0 with end at the
// text's end, which looks like success. Texts such as "inf" and "nan" do parse, so callers must
// deal with them.
std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// Accepts "3" and "3.0" but not "2.5". NaN fails because it is unequal to its own floor, and
// infinity fails the magnitude bound, so the cast only sees values that fit. The bound itself
// passes: 2147483648 is returned, and a caller that needs 32 bits must still test the range.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
  const auto value = number(text);
  if (!value || *value != std::floor(*value) || std::fabs(*value) > 2147483648.0)
    return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Splits at each comma and keeps empty pieces, so that checkRow can report their position: "A,,B"
// gives three items with the middle one empty, "A," gives two, and an empty text gives one empty
// item.
std::vector<std::string> items(const std::string& list) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    result.push_back(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return result;
    start = comma + 1;
  }
}

// Asks for one row on a cleared record and hands the module's answer back through answer. An
// answer other than 0 or 1 fails here, and the guard is tested for both, so a row refused with 0
// may not write past the record either.
ZeroedRecord askZeroed(DspInstance& dsp, std::int32_t row, vorlanx::HostResult& answer) {
  ZeroedRecord asked;
  std::memset(&asked, 0, sizeof asked);
  answer = dsp.dispatch(vorlanx::DspOpcode::GetPinProperties, row, 0, &asked.record);
  require(answer == 0 || answer == 1, "dispatcher opcode 6 for " + rowName(row) + " answered " +
                                          std::to_string(answer) + ", not 1 or 0");
  for (const unsigned char byte : asked.guard) {
    require(byte == 0,
            "dispatcher opcode 6 for " + rowName(row) + " wrote past the end of the record");
  }
  return asked;
}

// Collects rows until the first answer of 0, so the size of the result is also the first index
// past the table. It is used on both instances and again after open, which puts every reading
// under the same tests.
std::vector<Row> readRows(DspInstance& dsp) {
  std::vector<Row> rows;
  for (std::int32_t row = 0;; ++row) {
    require(row < MaxRows,
            "the pin table answers for more than " + std::to_string(MaxRows) + " rows");
    vorlanx::HostResult answer = 0;
    const ZeroedRecord asked = askZeroed(dsp, row, answer);
    if (answer == 0) {
      // The record was cleared before the request, so a nonzero byte here was written by the
      // module although it refused the row.
      const auto* bytes = reinterpret_cast<const unsigned char*>(&asked.record);
      for (std::size_t i = 0; i < sizeof asked.record; ++i) {
        require(bytes[i] == 0, rowName(row) +
                                   ", the first past the table, answered 0 but wrote byte " +
                                   std::to_string(i) + " of the record");
      }
      return rows;
    }
    require(asked.record.name != nullptr, rowName(row) + " has no name");
    rows.push_back(Row{asked.record, pinText(rowName(row) + "'s name", asked.record.name)});
  }
}

// Tests that the default text can be turned into a value of the pin's data type. itemCount matters
// to List pins only. Data types without a case here have no further demand on their text.
void checkDefault(const Row& row, const std::string& what, const std::string& text,
                  std::size_t itemCount) {
  switch (row.record.dataType) {
    case PinDataType::List: {
      // Positions count from 0: a list of three items takes "0" to "2", and "3" fails.
      const auto position = wholeNumber(text);
      require(position.has_value(), what + " \"" + text + "\" is not an item position");
      require(*position >= 0 && static_cast<std::size_t>(*position) < itemCount,
              what + " " + text + " is not inside its list of " + std::to_string(itemCount) +
                  " items");
      return;
    }
    case PinDataType::Bool: {
      // Any value that fits a byte passes, not only 0 and 1.
      const auto value = wholeNumber(text);
      require(value.has_value() && *value >= 0 && *value <= 255,
              what + " \"" + text + "\" is not a Bool value");
      return;
    }
    case PinDataType::Float: {
      const auto value = number(text);
      // The finite test is needed because number also reads "inf" and "nan", and an overflowing
      // text such as "1e999" becomes infinity.
      require(value.has_value() && std::isfinite(*value),
              what + " \"" + text + "\" is not a finite number");
      return;
    }
    case PinDataType::Value32: {
      const auto value = wholeNumber(text);
      // wholeNumber lets 2147483648 through, one more than the largest 32-bit value, so the exact
      // range is tested here.
      require(value.has_value() && *value >= std::numeric_limits<std::int32_t>::min() &&
                  *value <= std::numeric_limits<std::int32_t>::max(),
              what + " \"" + text + "\" is not a 32-bit whole number");
      return;
    }
    default:
      return;
  }
}

// One row on its own: name, codes, default and list.
void checkRow(std::int32_t index, const Row& row, int& properties, int& lists) {
  const PinProperties& r = row.record;
  const std::string pin = rowName(index, row.name);
  require(!row.name.empty(), rowName(index) + " has an empty name");
  for (const char c : row.name) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
    // control characters where char is signed.
    require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
            pin + "'s name holds a control character");
  }
  require(r.direction >= 0 && r.direction <= 3, pin + " has direction " +
                                                    std::to_string(r.direction) +
                                                    ", which is no direction of this ABI");
  require(r.dataType >= 0 && r.dataType <= 8, pin + " has data type " + std::to_string(r.dataType) +
                                                  ", which is no data type of this ABI");
  // The list is read before the default, because a List pin's default is checked against the
  // number of items. For other data types the count stays 0.
  std::size_t itemCount = 0;
  if (r.dataType == PinDataType::List) {
    require(r.listText != nullptr, pin + " is a List pin without a list of items");
    const std::vector<std::string> listed = items(pinText(pin + "'s list", r.listText));
    for (std::size_t i = 0; i < listed.size(); ++i) {
      require(!listed[i].empty(),
              pin + "'s list has an empty item at position " + std::to_string(i));
    }
    itemCount = listed.size();
    ++lists;
  }
  // Only property pins must have a default; for other directions the default text is not looked
  // at.
  if (r.direction == vorlanx::PinDirection::Property) {
    require(r.defaultText != nullptr, pin + " is a property pin without a default");
    checkDefault(row, pin + "'s default", pinText(pin + "'s default", r.defaultText), itemCount);
    ++properties;
  }
}

// The same row asked on a record the host filled with a pattern: the same answer, and the words
// the row does not describe (the reserved word among them) kept as they were.
void checkRowOnPattern(DspInstance& dsp, std::int32_t index, const Row& row) {
  GuardedRecord<PinProperties> asked;
  const std::string pin = rowName(index, row.name);
  const vorlanx::HostResult answer =
      dsp.dispatch(vorlanx::DspOpcode::GetPinProperties, index, 0, asked.record());
  require(answer == 1, pin + " answered " + std::to_string(answer) +
                           " on a filled record, but 1 on a cleared one");
  const PinProperties& r = *asked.record();
  require(asked.unchanged(offsetof(PinProperties, reserved), sizeof(PinProperties)),
          pin + " wrote the record's reserved word, which belongs to the host");
  // Starts the search at the end of the record, since the words inside it may rightly change.
  if (const auto at = asked.firstChanged(sizeof(PinProperties)); at >= 0) {
    throw CheckFailure(pin + " wrote " + GuardedRecord<PinProperties>::where(at));
  }
  const PinProperties& z = row.record;
  // Pointers are compared as addresses, so the module must name the same storage and the same text
  // on both requests, not merely equal text.
  require(r.variable == z.variable && r.direction == z.direction && r.dataType == z.dataType &&
              r.name == z.name && r.flags == z.flags,
          pin + " answers differently on a record the host filled than on a cleared one");
  // A null in the cleared record may mean that the module left the word alone. On the filled
  // record such a word still holds the host's pattern, so it is compared only when the cleared
  // record got a pointer.
  require((z.defaultText == nullptr || r.defaultText == z.defaultText) &&
              (z.listText == nullptr || r.listText == z.listText),
          pin + "'s default or list differs between a filled and a cleared record");
}

// Starts with nine chosen indices and fills up to 48 with random ones, dropping draws that fall
// inside the table. For 10 rows the chosen ones are 10, 11, 12, 110, -1, -2, -10 and the two ends
// of the 32-bit range.
std::vector<std::int32_t> indicesOutside(Random& random, std::int32_t rows) {
  constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> indices = {rows, rows + 1, rows + 2, rows + 100, -1,
                                       -2,   -rows,    IntMin,   IntMax};
  while (indices.size() < 48) {
    const auto index = static_cast<std::int32_t>(random.bits32());
    if (index < 0 || index >= rows) indices.push_back(index);
  }
  return indices;
}

}  // namespace

void runPinTableCheck(CheckContext& context) {
  const auto module = context.module();
  BoundaryAudit audit;
  // Optional, so that the instances can be made inside the try block and outlive it. Both must
  // exist at the same time for the later comparison of their variables to mean anything: storage
  // freed by one could be given to the other.
  std::optional<DspInstance> first;
  std::optional<DspInstance> second;
  try {
    first.emplace(module, context.moduleNumber());
    second.emplace(module, context.moduleNumber());
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
  first->setObserver(&audit);
  second->setObserver(&audit);

  const std::vector<Row> rows = readRows(*first);
  // Also needed by the steps below, which take row 0 as part of the table.
  require(!rows.empty(), "the pin table has no rows: row 0 answered 0");
  const auto count = static_cast<std::int32_t>(rows.size());
  int properties = 0;
  int lists = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    checkRow(i, rows[static_cast<std::size_t>(i)], properties, lists);
    checkRowOnPattern(*first, i, rows[static_cast<std::size_t>(i)]);
  }

  const std::vector<std::int32_t> outside = indicesOutside(context.random(), count);
  for (const std::int32_t index : outside) {
    // A fresh filled record for each index, so that a write is blamed on the index that caused it.
    // firstChanged without an offset looks at the record itself as well as what surrounds it.
    GuardedRecord<PinProperties> asked;
    const vorlanx::HostResult answer =
        first->dispatch(vorlanx::DspOpcode::GetPinProperties, index, 0, asked.record());
    const std::string what =
        "index " + std::to_string(index) + (index == count ? ", the first past the table," : "");
    require(answer == 0, what + " answered " + std::to_string(answer) + ", not 0");
    if (const auto at = asked.firstChanged(); at >= 0) {
      throw CheckFailure(what + " answered 0 but wrote " + GuardedRecord<PinProperties>::where(at));
    }
  }

  // Each instance binds its own storage.
  const std::vector<Row> others = readRows(*second);
  // Must come before the loop, which uses the first instance's row numbers to index the second
  // one's rows.
  require(others.size() == rows.size(), "a second instance describes " +
                                            std::to_string(others.size()) + " rows, the first " +
                                            std::to_string(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const void* variable = rows[i].record.variable;
    // A row that binds no variable has null in both instances, which is not sharing.
    require(variable == nullptr || variable != others[i].record.variable,
            rowName(static_cast<std::int32_t>(i), rows[i].name) +
                " binds the same variable in two instances: they would share its value");
  }

  // Opening changes nothing in the table. The instance is opened as a host opens one, after it
  // has read the table and so knows how many DSP pins to report.
  try {
    first->readPinLayout();
    first->setSampleRate(44100.0f);
    first->setBlockSize(512);
    first->open();
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
  const std::vector<Row> opened = readRows(*first);
  require(opened.size() == rows.size(), "after open the pin table has " +
                                            std::to_string(opened.size()) + " rows, before it " +
                                            std::to_string(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Compares the words as bytes, so the bound variable and the texts must keep their addresses
    // through open as well. Both readings started from cleared records, so words the module leaves
    // alone agree.
    require(std::memcmp(&opened[i].record, &rows[i].record, sizeof(PinProperties)) == 0,
            rowName(static_cast<std::int32_t>(i), rows[i].name) +
                " is described differently after open");
  }
  // One audit observes both instances, so this covers the requests before open, the opening of the
  // first instance and the reading after it.
  audit.requireClean("reading the pin table");

  int dspSide = 0;
  for (const Row& row : rows) {
    if (vorlanx::rowHasDspPin(row.record.flags)) ++dspSide;
  }
  context.note(std::to_string(count) + " rows (" + std::to_string(dspSide) + " on the DSP side), " +
               counted(properties, "property pin with a default", "property pins with defaults") +
               ", " + counted(lists, "list", "lists") + "; " + std::to_string(outside.size()) +
               " indices outside the table answered 0");
}

}  // namespace vxhost::check
