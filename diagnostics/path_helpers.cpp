/*
 * Rewrites folder paths for FTP and splits local paths into folder, name and extension. The split
 * walks back from the end of the trimmed path and builds its result in the shared RepFicExt, so
 * the next call overwrites it.
 */
#include "diagnostics/path_helpers.h"

#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"

namespace Lib_Tools_Data_Upload {

using namespace diagnostics;

std::string Chemin2FTP(std::string sChemin) {
  for (char& c : sChemin) {
    if (c == '\\') c = '/';
  }
  if (!sChemin.empty() && sChemin.back() == '/') sChemin.pop_back();
  return sChemin;
}

RepFicExtRecord EclateRepFicExt(std::string sChemin) {
  auto steps = ProcedureSteps::RecordAndReport("Lib_Tools_Data_Upload:EclateRepFicExt", -1);
  std::string path;
  steps.Run(1500, [&] { path = TrimSpaces(sChemin); });
  steps.Run(1520, [&] { RepFicExt.Rep = path; });
  RepFicExt.Fic.clear();
  RepFicExt.Ext.clear();
  if (path.empty()) return RepFicExt;
  // Separators and "." are ASCII, so a byte scan is safe on UTF-8 text.
  std::size_t point = std::string::npos;
  for (std::size_t i = path.size(); i-- > 0;) {
    const char c = path[i];
    if (c == '.') {
      // Ext holds at least the point once set, so earlier points stay in the name.
      if (RepFicExt.Ext.empty()) {
        point = i;
        RepFicExt.Ext = path.substr(i);
      }
    } else if (c == '\\' || c == '/' || i == 0) {
      // For "C:\a\b.tar.gz" the separator at index 4 gives Rep "C:\a\", Fic "b.tar" and Ext ".gz".
      const std::size_t nameStart = (c == '\\' || c == '/') ? i + 1 : 0;
      steps.Run(1700, [&] { RepFicExt.Rep = path.substr(0, nameStart); });
      steps.Run(1720, [&] {
        const std::size_t nameEnd = point == std::string::npos ? path.size() : point;
        RepFicExt.Fic = path.substr(nameStart, nameEnd - nameStart);
      });
      break;
    }
  }
  return RepFicExt;
}

}  // namespace Lib_Tools_Data_Upload
