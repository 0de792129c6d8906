#pragma once
// The host's handle on one GUI instance: it creates the instance through makeModule, calls its
// dispatcher, and serves its host calls (the GUI channel) from the host's per-pin values and
// texts, addressed by pin-table row. Every value write is recorded with the sample clock of its
// cause.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlanx/gui_descriptor.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/host_channel.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {

// One value write of the GUI instance (GUI host opcode 15), or one text it set (opcode 6).
struct GuiWrite {
  std::int32_t row = 0;
  bool knownRow = false;   // the row is a pin of the layout; writes to other rows change nothing
  std::uint32_t bits = 0;  // the 32 bits written: the integer, or the float's bits for Float pins
  std::int64_t clock = 0;  // the clock of the cause: the DSP report it carries, else the host clock
  std::int64_t hostClock = 0;
  bool isText = false;  // a text set; `text` holds it
  std::string text;
};

// Told of every write of the GUI instance as it is made, inside the module's call.
class GuiWriteListener {
 public:
  virtual ~GuiWriteListener() = default;
  virtual void guiWritten(const GuiWrite&) noexcept = 0;
};

// Whether a module must have a GUI side. One without (makeModule answers null for a GUI
// instance) still has the host's per-pin state; calls into the missing instance do nothing.
enum class GuiSide { Required, IfAny };

class GuiInstance final : private HostChannel {
 public:
  // makeModule(moduleNumber, 2, ...); throws HostError when it returns no GUI descriptor, or null
  // unless a module without a GUI side is taken.
  explicit GuiInstance(std::shared_ptr<const ModuleLibrary> module, std::int32_t moduleNumber = 0,
                       GuiSide side = GuiSide::Required);
  // An instance made by the caller with callback_registry::callback() as its host callback; see
  // DspInstance. Throws HostError for a null descriptor or one without the GUI magic.
  GuiInstance(vorlanx::GuiDescriptor* descriptor, Ownership owner);
  ~GuiInstance() override;
  GuiInstance(const GuiInstance&) = delete;
  GuiInstance& operator=(const GuiInstance&) = delete;

  // --- Calls into the module. After Close every further call is a HostError, and so is a call
  // during which the module set a text the host could not read (the text is refused).
  vorlanx::HostResult dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                               void* pointer = nullptr, float option = 0.0f);
  void initialise(bool flag);         // opcode 0, index 1 for true and 0 for false
  void pinChanged(std::int32_t row);  // opcode 7
  void close();
  bool closed() const noexcept { return descriptor_ == nullptr; }
  // False for a module without a GUI side.
  bool exists() const noexcept { return !absent_; }
  const vorlanx::GuiDescriptor* descriptor() const noexcept { return descriptor_; }

  // --- The host's per-pin state, by pin-table row.
  // One value and one text per row of the layout; values start at 0, texts empty.
  void definePins(const PinLayout& layout);
  std::int32_t rowCount() const noexcept { return static_cast<std::int32_t>(cells_.size()); }
  std::uint32_t valueBits(std::int32_t row) const noexcept;
  void setValueBits(std::int32_t row, std::uint32_t bits) noexcept;
  // The row's value read by its data type.
  PinValue value(std::int32_t row) const noexcept;
  const std::string& text(std::int32_t row) const noexcept;
  void setText(std::int32_t row, std::string text);

  void setClock(std::int64_t clock) noexcept { clock_ = clock; }
  std::int64_t clock() const noexcept { return clock_; }
  // Writes made while a cause clock is set are recorded with it (the DSP-to-GUI link sets the
  // clock of the report it carries).
  void setCauseClock(std::optional<std::int64_t> clock) noexcept { causeClock_ = clock; }

  const std::vector<GuiWrite>& writes() const noexcept { return writes_; }
  void clearWrites() noexcept { writes_.clear(); }
  // Off: writes change the values but are not kept (a long benchmark run keeps no history).
  void setRecordWrites(bool record) noexcept { recordWrites_ = record; }
  void setObserver(CallObserver* observer) noexcept { observer_ = observer; }
  // Told of every write, recorded or not; null tells no one.
  void setWriteListener(GuiWriteListener* listener) noexcept { writeListener_ = listener; }

 private:
  vorlanx::HostResult serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                            void* pointer, float option) noexcept override;
  vorlanx::HostResult answer(std::int32_t opcode, std::int32_t index, std::int32_t value,
                             void* pointer, float option) noexcept;
  void adopt(vorlanx::GuiDescriptor* descriptor);
  bool validRow(std::int32_t row) const noexcept { return row >= 0 && row < rowCount(); }

  std::shared_ptr<const ModuleLibrary> module_;
  vorlanx::GuiDescriptor* descriptor_ = nullptr;
  Ownership owner_ = Ownership::Host;
  bool absent_ = false;
  std::vector<std::int32_t> dataTypes_;
  std::vector<std::uint32_t> cells_;
  std::vector<std::string> texts_;
  std::vector<std::string> names_;
  std::string fault_;  // a text the module set that could not be read, raised after its call
  std::int64_t clock_ = 0;
  std::optional<std::int64_t> causeClock_;
  std::vector<GuiWrite> writes_;
  bool recordWrites_ = true;
  CallObserver* observer_ = nullptr;
  GuiWriteListener* writeListener_ = nullptr;
};

}  // namespace vxhost
