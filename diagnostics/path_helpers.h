#pragma once
#include <string>

#include "diagnostics/module_state.h"

namespace Lib_Tools_Data_Upload {

// A folder written with backslashes becomes an FTP path: "/" separators, and one
// trailing "/" removed.
std::string Chemin2FTP(std::string sChemin);

// Splits a local path: Rep up to and including the last folder separator, Fic the file name
// without its extension, Ext the extension from the last point. Both "\" and "/" separate
// folders, so POSIX paths split as well as Windows ones. The parts are returned and also left
// in the module's RepFicExt.
RepFicExtRecord EclateRepFicExt(std::string sChemin);

}  // namespace Lib_Tools_Data_Upload
