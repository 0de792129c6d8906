// The identity record getModuleProperties fills: the words it writes for module 0, the words it
// leaves, and a refusal that touches nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "entry/exports.h"

namespace vorlanx {
namespace {

// Fills the host's storage with a pattern before each call that takes a record, so a byte that
// still holds it counts as untouched. After a successful call, written() tells which bytes may
// differ; after a refusal, none may.
constexpr unsigned char Pattern = 0xA5;
constexpr std::size_t Beyond = 64;  // host storage after the record, which must stay untouched

struct HostStorage {
  HostStorage() { std::memset(bytes, Pattern, sizeof bytes); }
  // The record starts at byte 0 of the storage, so an offsetof value is also an index into bytes.
  ModuleProperties* record() { return reinterpret_cast<ModuleProperties*>(bytes); }
  alignas(ModuleProperties) unsigned char bytes[sizeof(ModuleProperties) + Beyond];
};

// Each field covers a half-open range: four bytes at offset 12 would cover 12 to 15, and 16 would
// lie outside. Taking offsets and sizes from the type keeps this right for any pointer width.
bool written(std::size_t offset) {
  const struct {
    std::size_t offset, size;
  } fields[] = {
      {offsetof(ModuleProperties, moduleName), sizeof(const char*)},
      {offsetof(ModuleProperties, moduleId), sizeof(const char*)},
      {offsetof(ModuleProperties, aboutText), sizeof(const char*)},
      {offsetof(ModuleProperties, word12), sizeof(std::int32_t)},
      {offsetof(ModuleProperties, word20), sizeof(std::int32_t)},
  };
  for (const auto& field : fields) {
    if (offset >= field.offset && offset < field.offset + field.size) return true;
  }
  return false;
}

TEST(ModuleProperties, Module0FillsItsWordsAndLeavesTheRest) {
  HostStorage storage;
  ASSERT_EQ(getModuleProperties(0, storage.record()), 1);
  const ModuleProperties& record = *storage.record();

  ASSERT_NE(record.moduleName, nullptr);
  EXPECT_EQ(std::string(record.moduleName), "Vorlanx");
  // Compares the pointers, so both fields must hold the same address and not merely equal texts.
  EXPECT_EQ(record.moduleId, record.moduleName);
  ASSERT_NE(record.aboutText, nullptr);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // that leaves the later lines free.
  EXPECT_EQ(std::string(record.aboutText).rfind("Vorlanx - v1.0.4\n", 0), 0u);
  EXPECT_EQ(record.word12, 64);
  EXPECT_EQ(record.word20, 2230);
  // The loop runs on through the 64 bytes after the record, where written() is false throughout.
  for (std::size_t offset = 0; offset < sizeof storage.bytes; ++offset) {
    if (!written(offset)) {
      EXPECT_EQ(storage.bytes[offset], Pattern) << "byte at offset " << offset;
    }
  }
}

TEST(ModuleProperties, EveryCallGivesTheSameStaticTexts) {
  HostStorage first;
  HostStorage second;
  ASSERT_EQ(getModuleProperties(0, first.record()), 1);
  ASSERT_EQ(getModuleProperties(0, second.record()), 1);
  EXPECT_EQ(first.record()->moduleName, second.record()->moduleName);
  EXPECT_EQ(first.record()->aboutText, second.record()->aboutText);
}

TEST(ModuleProperties, OtherModuleNumbersAnswer0AndTouchNothing) {
  for (std::int32_t number : {1, 2, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(number);
    HostStorage storage;
    EXPECT_EQ(getModuleProperties(number, storage.record()), 0);
    for (unsigned char byte : storage.bytes) ASSERT_EQ(byte, Pattern);
  }
}

TEST(ModuleProperties, ANullRecordAnswers0) { EXPECT_EQ(getModuleProperties(0, nullptr), 0); }

}  // namespace
}  // namespace vorlanx
