// The module under the settings a host may choose: any block size, any sample rate, any value in
// a property pin. Each run is a patch under audit, fed by a random input that starts and stops
// streaming, and closed at its end.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"

namespace vxhost::check {

namespace {

// Ordinary start values for every property, and a few ordinary changes during the run, so that
// blocks are also split at events.
void setOrdinaryProperties(Random& random, Rig& rig, std::int64_t samples, int changes) {
  const std::vector<const PinInfo*> properties = settableProperties(rig.patch().pins());
  // random.index(0) answers 0, so without this return a module with no settable pins would have
  // the loop below read element 0 of an empty vector.
  if (properties.empty()) return;
  for (const PinInfo* pin : properties)
    rig.patch().setProperty(pin->row, ordinaryValue(random, *pin));
  for (int i = 0; i < changes; ++i) {
    const PinInfo& pin = *properties[random.index(properties.size())];
    // Positions run from 0 to samples - 1, the last sample of the run; a run of no samples leaves
    // only position 0. The same pin may be drawn more than once.
    rig.patch().setPropertyAt(random.between(0, std::max<std::int64_t>(samples - 1, 0)), pin.row,
                              ordinaryValue(random, pin));
  }
}

// Sums over all runs of one check, added to by playOnce and read for the closing note.
struct Totals {
  std::int64_t samples = 0;
  std::uint64_t processCalls = 0;
};

void playOnce(CheckContext& context, const PinLayout& layout, const Rig::Settings& settings,
              std::int64_t samples, const std::string& during, Totals& totals) {
  // Each run gets a new audit and rig, so no state passes from one run to the next. The audit is
  // declared first and is therefore destroyed after the rig that was given it.
  BoundaryAudit audit;
  Rig rig(context.module(), layout, audit, context.random(), settings);
  setOrdinaryProperties(context.random(), rig, samples, 4);
  rig.run(samples, during);
  totals.samples += samples;
  // Read before the rig is closed, so the total covers the calls counted up to the end of the
  // streaming run.
  totals.processCalls += rig.patch().counters().processCalls;
  rig.close(during);
}

// Run 1, 2 or 3's start value of a pin.
PinValue edgeValue(const PinInfo& pin, int run) {
  // Here run must be 1, 2 or 3: the float case uses run - 1 as an array index without a check. The
  // caller turns to hostile values from run 4 on.
  const auto items = static_cast<std::int32_t>(pin.items.size());
  switch (pin.dataType) {
    case vorlanx::PinDataType::Float: {
      const float edges[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
      return PinValue::ofFloat(edges[run - 1]);
    }
    case vorlanx::PinDataType::List:
      // Valid positions are 0 to items - 1. A list of 5 items gets 5 in run 1, the first position
      // past its end, then -1, then 32767.
      return PinValue::ofInt(pin.dataType, run == 1 ? items : run == 2 ? -1 : 32767);
    case vorlanx::PinDataType::Bool:
      // None of the three bytes is 0 or 1, so a module that compares a Bool with 1 and one that
      // tests it for nonzero would read them differently.
      return PinValue::ofInt(pin.dataType, run == 1 ? 2 : run == 2 ? 255 : 128);
    default:
      // The remaining data types take the two ends of the 32-bit range, then -1.
      return PinValue::ofInt(pin.dataType, run == 1   ? std::numeric_limits<std::int32_t>::min()
                                           : run == 2 ? std::numeric_limits<std::int32_t>::max()
                                                      : -1);
  }
}

}  // namespace

void runBlockSizesCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  // The fixed sizes take in the smallest blocks, odd ones, both neighbours of 4096, and the 8192
  // limit with the size just below it. The loop adds 22 random sizes to these 10; drawn by ratio,
  // they fall between 1 and 2 as often as between 4096 and 8192.
  std::vector<std::int32_t> sizes = {1, 2, 3, 7, 64, 4095, 4096, 4097, 8191, 8192};
  while (sizes.size() < 32)
    sizes.push_back(static_cast<std::int32_t>(std::lround(random.logBetween(1.0, 8192.0))));

  Totals totals;
  int run = 0;
  for (const std::int32_t size : sizes) {
    Rig::Settings settings = rigSettings(context);
    settings.sampleRate = 48000.0f;
    settings.blockSize = size;
    // At least 8 blocks and at least 9600 samples, which is 0.2 s at this rate. Blocks of 64 play
    // 9600 samples, 150 blocks; blocks of 8192 play 65536. The two limits meet at a size of 1200.
    const std::int64_t samples = std::max<std::int64_t>(8 * std::int64_t{size}, 9600);
    settings.inputLength = samples;
    playOnce(context, layout, settings, samples,
             "run " + std::to_string(++run) + ": 48000 Hz, blocks of " + std::to_string(size),
             totals);
  }
  context.note(std::to_string(run) + " runs at 48000 Hz with blocks of 1 to 8192 samples: " +
               std::to_string(totals.samples) + " samples in " +
               std::to_string(totals.processCalls) + " process calls");
}

void runSampleRatesCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  // Fifteen fixed rates, from 1 Hz through the common audio rates to 768 kHz, with one fraction
  // among them; 13 random ones bring the list to 28.
  std::vector<double> rates = {1,     2,     3,     7.5,    8000,   11025,  22050, 44100,
                               48000, 88200, 96000, 176400, 192000, 384000, 768000};
  while (rates.size() < 28) rates.push_back(random.logBetween(1.0, 768000.0));

  Totals totals;
  int run = 0;
  for (const double rate : rates) {
    Rig::Settings settings = rigSettings(context);
    settings.sampleRate = static_cast<float>(rate);
    // The block size is drawn anew for each rate, so low and high rates meet both short and long
    // blocks.
    settings.blockSize = static_cast<std::int32_t>(std::lround(random.logBetween(1.0, 4096.0)));
    // A quarter of a second, held between 2048 and 192000 samples. At 1 Hz the quarter rounds to 0
    // and becomes 2048; 48000 Hz gives 12000; 768 kHz just reaches the upper limit.
    const std::int64_t samples = std::clamp<std::int64_t>(std::llround(rate / 4.0), 2048, 192000);
    settings.inputLength = samples;
    playOnce(context, layout, settings, samples,
             "run " + std::to_string(++run) + ": " + formatRate(settings.sampleRate) +
                 ", blocks of " + std::to_string(settings.blockSize),
             totals);
  }
  context.note(std::to_string(run) +
               " runs at host rates of 1 Hz to 768 kHz, blocks of 1 to 4096: " +
               std::to_string(totals.samples) + " samples in " +
               std::to_string(totals.processCalls) + " process calls");
}

void runPropertyValuesCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  const std::vector<const PinInfo*> properties = settableProperties(layout);
  // The loops below draw a pin by index and need at least one.
  if (properties.empty()) {
    context.note("the module has no property pin whose value a host can write");
    return;
  }

  int changes = 0;
  int outsideLists = 0;
  int oddBools = 0;
  int notFinite = 0;
  // Tallies a value and hands it back unchanged, so that it can wrap a value right where it is
  // set. Start values count as well as later changes: with 2 pins, 6 runs of 2 + 150 values make
  // 912.
  auto count = [&](const PinInfo& pin, const PinValue& value) {
    ++changes;
    if (pin.dataType == vorlanx::PinDataType::List &&
        (value.asInt() < 0 || static_cast<std::size_t>(value.asInt()) >= pin.items.size())) {
      ++outsideLists;
    }
    if (pin.dataType == vorlanx::PinDataType::Bool && value.asInt() > 1) ++oddBools;
    if (pin.dataType == vorlanx::PinDataType::Float && !std::isfinite(value.asFloat())) ++notFinite;
    return value;
  };
  auto hostile = [&](const PinInfo& pin) { return count(pin, hostileValue(random, pin)); };

  constexpr int Runs = 6;
  std::int64_t total = 0;
  for (int run = 1; run <= Runs; ++run) {
    Rig::Settings settings = rigSettings(context);
    settings.sampleRate = static_cast<float>(std::lround(random.logBetween(8000.0, 96000.0)));
    settings.blockSize = static_cast<std::int32_t>(std::lround(random.logBetween(16.0, 2048.0)));
    // Half a second. The rate was rounded to a whole number, so the cast drops no fraction, and at
    // 8000 Hz or more there are at least 4000 samples, which keeps samples - 1 below a valid last
    // position.
    const std::int64_t samples = static_cast<std::int64_t>(settings.sampleRate) / 2;
    settings.inputLength = samples;
    // The rig is built here and not through playOnce, which would give the pins ordinary values.
    BoundaryAudit audit;
    Rig rig(module, layout, audit, random, settings);
    // The first runs start from the edges that must be handled: for floats NaN, then the two
    // infinities; for the others the first values outside what a user can choose.
    for (const PinInfo* pin : properties) {
      rig.patch().setProperty(pin->row,
                              run <= 3 ? count(*pin, edgeValue(*pin, run)) : hostile(*pin));
    }
    // All changes are queued before the run starts. At 48000 Hz, 150 of them over 24000 samples
    // average one every 160 samples, so longer blocks usually hold several.
    for (int i = 0; i < 150; ++i) {
      const PinInfo& pin = *properties[random.index(properties.size())];
      rig.patch().setPropertyAt(random.between(0, samples - 1), pin.row, hostile(pin));
    }
    // The same text goes to the run and to the close, so a failure in either can be traced to its
    // run and settings.
    const std::string during = "run " + std::to_string(run) + ": " + rig.describe();
    rig.run(samples, during);
    rig.close(during);
    total += samples;
  }
  context.note(std::to_string(changes) + " property values over " + std::to_string(Runs) +
               " runs and " + std::to_string(total) + " samples: " + std::to_string(outsideLists) +
               " List positions outside " + "their lists, " + std::to_string(oddBools) +
               " Bool bytes other than 0 and 1, " + std::to_string(notFinite) +
               " floats NaN or infinite");
}

}  // namespace vxhost::check
