// Texts from outside: characters, case folding, numbers, N2S and the path helpers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "diagnostics/case_fold.h"
#include "diagnostics/module_state.h"
#include "diagnostics/number_format.h"
#include "diagnostics/path_helpers.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "fuzz_input.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetModuleState();
  fuzz::Input input(data, size);
  const std::string first(input.Piece());
  const std::string second(input.Rest());

  std::string again;
  for (std::size_t at = 0; at < first.size();) AppendCharacter(again, NextCharacter(first, at));
  if (again != first) __builtin_trap();  // every text decodes and encodes back unchanged
  if (EqualIgnoringCase(first, second) && HashIgnoringCase(first) != HashIgnoringCase(second)) __builtin_trap();
  if (!EqualIgnoringCase(first, first)) __builtin_trap();
  // The order of texts with letter case ignored: 0 exactly when equal, and antisymmetric.
  const int order = CompareIgnoringCase(first, second);
  if ((order == 0) != EqualIgnoringCase(first, second)) __builtin_trap();
  if ((order < 0) != (CompareIgnoringCase(second, first) > 0)) __builtin_trap();

  const double value = ReadLeadingNumber(first);
  RoundHalfEven(value);
  if (second.size() >= 4) {
    std::int16_t width = 0;
    std::int16_t decimals = 0;
    std::memcpy(&width, second.data(), 2);
    std::memcpy(&decimals, second.data() + 2, 2);
    width = static_cast<std::int16_t>(width % 40);
    decimals = static_cast<std::int16_t>(decimals % 12);
    if (std::isfinite(value)) N2S(value, width, decimals, second.substr(4));
  }
  Chemin2FTP(first);
  EclateRepFicExt(first);
  // The name and extension are the end of the trimmed path.
  const std::string name = RepFicExt.Fic + RepFicExt.Ext;
  const std::string trimmed = TrimSpaces(first);
  if (trimmed.size() < name.size() || trimmed.compare(trimmed.size() - name.size(), name.size(), name) != 0) {
    __builtin_trap();
  }
  ListeLog.Clear();
  return 0;
}
