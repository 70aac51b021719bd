// cDirList keys: names from a server, added one after another; a name goes in exactly when
// no earlier name equals it with letter case ignored.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/case_fold.h"
#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"
#include "dir_listing/dir_list.h"
#include "fuzz_input.h"

using namespace dir_listing;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetModuleState();
  fuzz::Input input(data, size);
  // Names in the order given, or sorted as most servers list them.
  const bool sorted = !input.Rest().empty() && (input.Rest()[0] & 1) != 0;
  std::vector<std::string> names;
  for (int i = 0; i < 200 && !input.Rest().empty(); ++i) names.emplace_back(input.Piece());
  if (sorted) std::sort(names.begin(), names.end());
  cDirList list;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    bool twin = false;
    for (const auto& earlier : kept) twin = twin || EqualIgnoringCase(earlier, name);
    list.Add(0x80, 0, 0, 0, static_cast<std::int32_t>(i), name);
    if (!twin) kept.push_back(name);
    if (list.Count() != static_cast<std::int32_t>(kept.size())) __builtin_trap();
    list.Item(name);
  }
  std::size_t position = 0;
  for (const auto& entry : list) {
    if (entry->Filename != kept[position++]) __builtin_trap();
  }
  ListeLog.Clear();
  return 0;
}
