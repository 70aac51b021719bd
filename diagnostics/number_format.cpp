#include "diagnostics/number_format.h"

#include <cmath>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"

namespace Lib_Tools_Data_Upload {

namespace {

// Character-string pieces that refuse a negative length, as the formatting steps rely on.
std::string Repeat(std::int32_t count, char c) {
  if (count < 0) RaiseFailure(FailureKind::InvalidArgument, "negative width");
  return std::string(static_cast<std::size_t>(count), c);
}

std::string RightPart(const std::string& s, std::int32_t count) {
  if (count < 0) RaiseFailure(FailureKind::InvalidArgument, "negative length");
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), s.size());
  return s.substr(s.size() - n);
}

// Characters `from` (counted from 1) on, `count` of them.
std::string MidPart(const std::string& s, std::int32_t from, std::int32_t count) {
  if (from < 1 || count < 0) RaiseFailure(FailureKind::InvalidArgument, "negative length");
  if (static_cast<std::size_t>(from) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
}

}  // namespace

std::string N2S(double dValeur, std::int16_t iLargeur, std::int16_t iDecimales,
                std::string sRemplissage) {
  auto steps = ProcedureSteps::RecordAndReport("Lib_Tools_Data_Upload:N2S", -1);
  const std::int32_t w = iLargeur;
  const std::int32_t d = iDecimales;
  std::string s;
  bool negative = false;
  double v = dValeur;
  if (v < 0) {
    negative = true;
    v = std::fabs(v);
  }
  const char fill = sRemplissage.empty() ? ' ' : sRemplissage[0];
  long long k = 0;
  steps.Run(14190, [&] {
    const double scaled = std::floor((v + 0.005) * std::pow(10.0, d));
    if (!(scaled < 9.2e18)) RaiseFailure(FailureKind::Overflow);
    k = static_cast<long long>(scaled);
  });
  steps.Run(14200, [&] { s = RightPart(Repeat(w, fill) + std::to_string(k), w); });
  if (steps.Test(14210, [&] { return d != 0; })) {
    steps.Run(14220, [&] { s = MidPart(s, 2, w - d - 1) + "." + RightPart(s, d); });
  }
  const auto point = s.find('.');
  if (point != std::string::npos) {
    for (auto i = point + 1; i < s.size(); ++i) {
      if (s[i] == ' ') s[i] = '0';
    }
    if (ReadLeadingNumber(s) < 1 && point > 0) s[point - 1] = '0';
  }
  if (negative) {
    const auto space = s.rfind(' ');
    if (space != std::string::npos) {
      s[space] = '-';
    } else if (!s.empty() && !(s[0] >= '1' && s[0] <= '9')) {
      s[0] = '-';
    } else if (!s.empty()) {
      s = "-" + s;
    }
  }
  return s;
}

}  // namespace Lib_Tools_Data_Upload
