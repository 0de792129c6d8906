// The host library reaches a module linked into the test program as it reaches a module file:
// through the two export functions, or through a descriptor the test made itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dsp/dsp_module_base.h"
#include "gui/gui_module_base.h"
#include "linked_vorlanx.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"

namespace vorlanx {
namespace {

TEST(LinkedModule, ReadsTheSameIdentityAsFromTheFile) {
  const auto library = vxhost::ModuleLibrary::linked(test::linkedVorlanxExports);
  EXPECT_TRUE(library->isLinked());
  EXPECT_EQ(library->path(), "vorlanx (linked)");
  const vxhost::ModuleIdentity& id = library->identity();
  EXPECT_EQ(id.name, "Vorlanx");
  EXPECT_TRUE(id.nameAndIdShareText);
  EXPECT_EQ(id.about.substr(0, id.about.find('\n')), "Vorlanx - v1.0.4");
  EXPECT_EQ(id.word12, 64);
  EXPECT_EQ(id.word20, 2230);
  EXPECT_TRUE(id.word16Untouched);
  EXPECT_FALSE(library->exportCheck().ordinalsChecked);  // a linked module has no ordinals
}

TEST(LinkedModule, RefusesAMissingExportNamingIt) {
  const struct {
    vxhost::LinkedExports exports;
    const char* missing;
  } cases[] = {
      {{nullptr, &::makeModule, "no properties"}, "getModuleProperties"},
      {{&::getModuleProperties, nullptr, "no maker"}, "makeModule"},
  };
  for (const auto& c : cases) {
    try {
      vxhost::ModuleLibrary::linked(c.exports);
      ADD_FAILURE() << c.exports.name;
    } catch (const vxhost::HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.exports.name), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
    }
  }
}

TEST(LinkedModule, MakesDrivesAndClosesInstancesThroughTheExports) {
  const auto library = vxhost::ModuleLibrary::linked(test::linkedVorlanxExports);
  vxhost::DspInstance dsp(library);
  EXPECT_EQ(dsp.readPinLayout().rowCount(), 9);
  EXPECT_EQ(dsp.pinCountAnswer(), 8);
  dsp.open();
  vxhost::GuiInstance gui(library);
  gui.initialise(false);
  dsp.close();
  gui.close();
  EXPECT_TRUE(dsp.closed());
  EXPECT_TRUE(gui.closed());
}

// A framework class the test made itself, on its stack: the host serves its calls and drives it,
// and leaves it to the test when the driver goes.
class ClockReader : public DspModuleBase {
 public:
  using DspModuleBase::DspModuleBase;
  void open() noexcept override { clockAtOpen = sampleClock(); }
  std::int32_t clockAtOpen = -1;
};

class Rows : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;
  void guiPinChanged(GuiPinRef* pin) noexcept override { changedRow = pin->index; }
  std::int32_t changedRow = -1;
};

TEST(AdoptedInstance, IsServedByTheHostAndStaysTheCallersOwn) {
  ClockReader instance(vxhost::callback_registry::callback(), nullptr);
  {
    vxhost::DspInstance dsp(instance.descriptor(), vxhost::Ownership::Caller);
    dsp.setClock(4321);
    dsp.setSampleRate(48000.0f);
    dsp.open();
    EXPECT_EQ(instance.clockAtOpen, 4321);
    EXPECT_EQ(instance.sampleRate(), 48000.0f);
  }
  // The driver is gone and the instance is intact; its host calls now reach no host.
  const auto unknownBefore = vxhost::callback_registry::unknownDescriptorCalls();
  EXPECT_EQ(instance.sampleClock(), 0);
  EXPECT_EQ(vxhost::callback_registry::unknownDescriptorCalls(), unknownBefore + 1);
}

TEST(AdoptedInstance, GuiSideIsDrivenThroughItsDescriptor) {
  Rows instance(vxhost::callback_registry::callback(), nullptr);
  vxhost::GuiInstance gui(instance.descriptor(), vxhost::Ownership::Caller);
  gui.pinChanged(3);
  EXPECT_EQ(instance.changedRow, 3);
}

TEST(AdoptedInstance, RefusesADescriptorOfTheOtherSide) {
  Rows gui(vxhost::callback_registry::callback(), nullptr);
  ClockReader dsp(vxhost::callback_registry::callback(), nullptr);
  EXPECT_THROW(vxhost::DspInstance(reinterpret_cast<DspDescriptor*>(gui.descriptor()),
                                   vxhost::Ownership::Caller),
               vxhost::HostError);
  EXPECT_THROW(vxhost::GuiInstance(reinterpret_cast<GuiDescriptor*>(dsp.descriptor()),
                                   vxhost::Ownership::Caller),
               vxhost::HostError);
  EXPECT_THROW(vxhost::DspInstance(nullptr, vxhost::Ownership::Host), vxhost::HostError);
}

}  // namespace
}  // namespace vorlanx
