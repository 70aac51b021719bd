// cDirList keys: names from a server, added one after another; a name goes in exactly when
// no earlier name equals it with letter case ignored.
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/case_fold.h"
#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"
#include "dir_listing/dir_list.h"
#include "fuzz_input.h"

using namespace Lib_Tools_Data_Upload;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetModuleState();
  fuzz::Input input(data, size);
  cDirList list;
  std::vector<std::string> kept;
  for (int i = 0; i < 200 && !input.Rest().empty(); ++i) {
    const std::string name(input.Piece());
    bool twin = false;
    for (const auto& earlier : kept) twin = twin || EqualIgnoringCase(earlier, name);
    list.Add(0x80, 0, 0, 0, i, name);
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
