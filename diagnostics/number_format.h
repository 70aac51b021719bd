#pragma once
#include <cstdint>
#include <string>

namespace Lib_Tools_Data_Upload {

// Writes dValeur into a text of width iLargeur with iDecimales decimals, padded on the left
// with the first character of sRemplissage (a space when empty). Note the quirks kept on
// purpose: 0.005 is added whatever the decimals (so whole numbers are cut, not rounded),
// too many digits lose their leading ones, and the sign takes the rightmost fill space.
std::string N2S(double dValeur, std::int16_t iLargeur, std::int16_t iDecimales,
                std::string sRemplissage);

}  // namespace Lib_Tools_Data_Upload
