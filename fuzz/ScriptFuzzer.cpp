// Fuzzes the reader of `rpadmin wizard --script` files: any input gives
// actions or a ScriptFileError, never a crash.

#include "app/ScriptFile.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    ReadScript(text, "fuzz.json");
  } catch (const ScriptFileError&) {
  }
  return 0;
}
