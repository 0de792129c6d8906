/*
 * Drives one GUI-side plugin instance and answers the host calls it makes. definePins sets up a
 * value cell, text, type and name per pin-table row, and both the host's accessors and the
 * module's calls work on that state. Calls into the module go through dispatch; its calls back
 * arrive in serve, which adds the observer's notices around answer. Because serve must not throw
 * into the module, a refused text is parked in fault_ and raised by dispatch after the module
 * returns. Writes by the module can be passed to a listener and recorded.
 */
#include "vxhost/lib/gui_instance.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_text.h"

namespace vxhost {

using vorlanx::GuiHostOpcode;
using vorlanx::GuiOpcode;
using vorlanx::HostResult;

namespace {
// text() returns a reference and GetText hands out its character pointer, so the empty answer
// needs an object that outlives the call.
const std::string noText;
}  // namespace

namespace {

bool isGui(const void* made) noexcept {
  return made != nullptr &&
         static_cast<const vorlanx::GuiDescriptor*>(made)->magic == vorlanx::GuiDescriptor::Magic;
}

}  // namespace

GuiInstance::GuiInstance(std::shared_ptr<const ModuleLibrary> module, std::int32_t moduleNumber,
                         GuiSide side)
    : module_(std::move(module)) {
  void* made = module_->makeModule()(moduleNumber, 2, callback_registry::callback(), nullptr);
  // Only null counts as having no GUI; another object without the GUI magic is still an error. An
  // absent instance keeps descriptor_ null, and dispatch then answers 0.
  if (made == nullptr && side == GuiSide::IfAny) {
    absent_ = true;
    return;
  }
  if (!isGui(made)) {
    throw HostError(module_->path() + ": makeModule(" + std::to_string(moduleNumber) + ", GUI) " +
                    (made == nullptr ? "made no instance" : "did not return a GUI descriptor"));
  }
  adopt(static_cast<vorlanx::GuiDescriptor*>(made));
}

GuiInstance::GuiInstance(vorlanx::GuiDescriptor* descriptor, Ownership owner) : owner_(owner) {
  if (!isGui(descriptor)) throw HostError("an adopted GUI instance needs a GUI descriptor");
  adopt(descriptor);
}

void GuiInstance::adopt(vorlanx::GuiDescriptor* descriptor) {
  writes_.reserve(256);
  callback_registry::add(descriptor, this);
  descriptor_ = descriptor;
}

GuiInstance::~GuiInstance() {
  if (descriptor_ == nullptr) return;
  if (owner_ == Ownership::Host) {
    try {
      close();
    } catch (...) {
    }
  }
  // Still served when the caller keeps the instance, or when it could not be closed (a module
  // without a dispatcher).
  if (descriptor_ != nullptr) callback_registry::remove(descriptor_, this);
}

HostResult GuiInstance::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                 void* pointer, float option) {
  vorlanx::GuiDescriptor* descriptor = descriptor_;
  // Tested before the null check, because an absent instance also has no descriptor but must not
  // count as closed.
  if (absent_) return 0;
  if (descriptor == nullptr) throw HostError("dispatch on a closed GUI instance");
  if (descriptor->dispatcherEntry == nullptr) return 0;
  BoundaryCall call = BoundaryCall::numbered(CallKind::Dispatch, Side::Gui, descriptor, clock_,
                                             opcode, index, value, pointer, option);
  if (observer_ != nullptr) observer_->callBegan(call);
  call.result = descriptor->dispatcherEntry(descriptor, opcode, index, value, pointer, option);
  if (opcode == GuiOpcode::Close) {
    // Unregistered only after the call, so the module can still reach this instance while it
    // closes.
    callback_registry::remove(descriptor, this);
    descriptor_ = nullptr;
  }
  if (observer_ != nullptr) observer_->callEnded(call);
  if (!fault_.empty()) {
    // Moved out and cleared before the throw, so a refused text is raised once and the next
    // dispatch starts fresh.
    std::string fault = std::move(fault_);
    fault_.clear();
    throw HostError((module_ != nullptr ? module_->path() + ": " : std::string()) + fault);
  }
  return call.result;
}

void GuiInstance::initialise(bool flag) { dispatch(GuiOpcode::Initialise, flag ? 1 : 0); }

void GuiInstance::pinChanged(std::int32_t row) { dispatch(GuiOpcode::PinChanged, row); }

void GuiInstance::close() {
  if (descriptor_ == nullptr) return;
  dispatch(GuiOpcode::Close);
}

void GuiInstance::definePins(const PinLayout& layout) {
  const auto rows = static_cast<std::size_t>(layout.rowCount());
  // The four vectors get the same size, so one checked row number indexes them all. Earlier values
  // and texts are dropped, and cells start at 0 whatever the pin's default is.
  dataTypes_.assign(rows, 0);
  cells_.assign(rows, 0);
  texts_.assign(rows, std::string());
  names_.assign(rows, std::string());
  for (const PinInfo& pin : layout.pins()) {
    dataTypes_[static_cast<std::size_t>(pin.row)] = pin.dataType;
    names_[static_cast<std::size_t>(pin.row)] = pin.name;
    if (carriesText(pin)) texts_[static_cast<std::size_t>(pin.row)] = pin.defaultText;
  }
}

std::uint32_t GuiInstance::valueBits(std::int32_t row) const noexcept {
  return validRow(row) ? cells_[static_cast<std::size_t>(row)] : 0;
}

void GuiInstance::setValueBits(std::int32_t row, std::uint32_t bits) noexcept {
  if (validRow(row)) cells_[static_cast<std::size_t>(row)] = bits;
}

PinValue GuiInstance::value(std::int32_t row) const noexcept {
  if (!validRow(row)) return PinValue{};
  return fromGuiBits(dataTypes_[static_cast<std::size_t>(row)], valueBits(row));
}

const std::string& GuiInstance::text(std::int32_t row) const noexcept {
  return validRow(row) ? texts_[static_cast<std::size_t>(row)] : noText;
}

void GuiInstance::setText(std::int32_t row, std::string text) {
  if (validRow(row)) texts_[static_cast<std::size_t>(row)] = std::move(text);
}

HostResult GuiInstance::serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                              void* pointer, float option) noexcept {
  if (observer_ == nullptr) return answer(opcode, index, value, pointer, option);
  BoundaryCall call = BoundaryCall::numbered(CallKind::HostCall, Side::Gui, descriptor_, clock_,
                                             opcode, index, value, pointer, option);
  observer_->callBegan(call);
  call.result = answer(opcode, index, value, pointer, option);
  observer_->callEnded(call);
  return call.result;
}

HostResult GuiInstance::answer(std::int32_t opcode, std::int32_t index, std::int32_t value,
                               void* pointer, float option) noexcept {
  switch (opcode) {
    case GuiHostOpcode::SetText:
      if (!validRow(index) || pointer == nullptr) return 0;
      try {
        ModuleText read = readModuleText(static_cast<const char*>(pointer));
        if (read.end == ModuleText::End::Unreadable) {
          // Refused, and raised once the module's call into the instance has returned.
          if (fault_.empty()) {
            fault_ = "the text the GUI instance set on pin-table row " + std::to_string(index) +
                     " \"" + names_[static_cast<std::size_t>(index)] + "\" " + read.problem();
          }
          return 0;
        }
        texts_[static_cast<std::size_t>(index)] = read.text;
        if (recordWrites_ || writeListener_ != nullptr) {
          GuiWrite write;
          write.row = index;
          write.knownRow = true;
          // With causeClock_ at 900 and clock_ at 960, the write carries clock 900 and hostClock
          // 960; without a cause both are 960.
          write.clock = causeClock_.value_or(clock_);
          write.hostClock = clock_;
          write.isText = true;
          write.text = std::move(read.text);
          // The listener goes first, because recording moves the write away.
          if (writeListener_ != nullptr) writeListener_->guiWritten(write);
          if (recordWrites_) writes_.push_back(std::move(write));
        }
      } catch (...) {
        // Covers failed allocation too; an exception leaving this noexcept function would end the
        // program.
        return 0;
      }
      return 1;
    // The pointer leads into texts_, so it holds until that row's text is set again or the pins
    // are redefined.
    case GuiHostOpcode::GetText:
      // Never null: a row without a text, or no row at all, has the empty text.
      return reinterpret_cast<HostResult>(text(index).c_str());
    case GuiHostOpcode::GetValue: {
      if (pointer == nullptr) return 0;
      // An unknown row gives 0 here, so the module's variable is written either way and only the
      // result tells the cases apart.
      const std::uint32_t bits = valueBits(index);
      std::memcpy(pointer, &bits, sizeof bits);
      return validRow(index) ? 1 : 0;
    }
    case GuiHostOpcode::SetValue: {
      GuiWrite write;
      write.row = index;
      write.knownRow = validRow(index);
      const bool isFloat = write.knownRow && dataTypes_[static_cast<std::size_t>(index)] ==
                                                 vorlanx::PinDataType::Float;
      // A float pin takes option bit for bit, so 0.5 is stored as 0x3F000000; other types, and
      // unknown rows, take value.
      write.bits =
          isFloat ? std::bit_cast<std::uint32_t>(option) : static_cast<std::uint32_t>(value);
      write.clock = causeClock_.value_or(clock_);
      write.hostClock = clock_;
      // Stored before the listener runs, so a listener that reads the row gets the new value. An
      // unknown row changes no cell but is still reported, with knownRow false.
      setValueBits(index, write.bits);
      if (writeListener_ != nullptr) writeListener_->guiWritten(write);
      if (recordWrites_) {
        try {
          // The value is already stored, so a failed recording is dropped and the module still
          // gets its normal answer.
          writes_.push_back(write);
        } catch (...) {
        }
      }
      return write.knownRow ? 1 : 0;
    }
    case GuiHostOpcode::GetWideText: {
      const std::string& source = text(index);
      // Counts the closing NUL. For the text "Gain" needed is 5; with value 3, two characters and
      // the NUL are written and 5 is returned, which tells the module that the text was cut.
      const auto needed = static_cast<std::int32_t>(source.size() + 1);
      if (pointer == nullptr || value <= 0) return needed;
      // The buffer holds value characters; the text is cut to fit and always ends in a NUL.
      auto* buffer = static_cast<char16_t*>(pointer);
      const std::int32_t copied = std::min(value - 1, needed - 1);
      for (std::int32_t i = 0; i < copied; ++i) {
        // Going through unsigned char keeps byte 0xE9 as 0x00E9; a signed char would widen to
        // 0xFFE9.
        buffer[i] =
            static_cast<char16_t>(static_cast<unsigned char>(source[static_cast<std::size_t>(i)]));
      }
      buffer[copied] = u'\0';
      return needed;
    }
    default:
      return 0;
  }
}

}  // namespace vxhost
