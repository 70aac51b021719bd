/*
 * Formats a number as fixed-width text by scaling it to a whole number, cutting its digits to the
 * width, and then patching in the point, zeros and sign. The work is done on lists of whole
 * characters, so a multi-byte fill takes one place. The numbered steps run through ProcedureSteps:
 * one that fails leaves k or s as it was, and the patching goes on with that.
 */
#include "diagnostics/number_format.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"

namespace Lib_Tools_Data_Upload {

using namespace diagnostics;

namespace {

// Texts as sequences of whole characters: the fill may be any character, not only one byte.
using Characters = std::vector<std::string>;

Characters Split(std::string_view text) {
  Characters characters;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    NextCharacter(text, at);
    characters.emplace_back(text.substr(start, at - start));
  }
  return characters;
}

std::string Join(const Characters& characters) {
  std::string text;
  for (const auto& c : characters) text += c;
  return text;
}

// The last `count` characters; a negative count is refused, as the formatting steps rely on.
Characters RightPart(const Characters& s, std::int32_t count) {
  if (count < 0) RaiseFailure(FailureKind::InvalidArgument, "negative length");
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), s.size());
  return Characters(s.end() - static_cast<std::ptrdiff_t>(n), s.end());
}

// Characters `from` (counted from 1) on, `count` of them.
Characters MidPart(const Characters& s, std::int32_t from, std::int32_t count) {
  if (from < 1 || count < 0) RaiseFailure(FailureKind::InvalidArgument, "negative length");
  if (static_cast<std::size_t>(from) > s.size()) return {};
  const auto begin = s.begin() + (from - 1);
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), static_cast<std::size_t>(s.end() - begin));
  return Characters(begin, begin + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

std::string N2S(double dValeur, std::int16_t iLargeur, std::int16_t iDecimales,
                std::string sRemplissage) {
  auto steps = ProcedureSteps::RecordAndReport("Lib_Tools_Data_Upload:N2S", -1);
  const std::int32_t w = iLargeur;
  const std::int32_t d = iDecimales;
  Characters s;
  bool negative = false;
  double v = dValeur;
  if (v < 0) {
    negative = true;
    v = std::fabs(v);
  }
  const std::string fill = sRemplissage.empty() ? std::string(" ") : Split(sRemplissage).front();
  long long k = 0;
  steps.Run(14190, [&] {
    // With v = 3.5 and d = 2, 3.505 * 100 is 350.5 and k becomes 350.
    const double scaled = std::floor((v + 0.005) * std::pow(10.0, d));
    // Written as a negation so that NaN is refused too. The bound lies just under the largest long
    // long, which keeps the cast defined.
    if (!(scaled < 9.2e18)) RaiseFailure(FailureKind::Overflow);
    k = static_cast<long long>(scaled);
  });
  steps.Run(14200, [&] {
    if (w < 0) RaiseFailure(FailureKind::InvalidArgument, "negative width");
    // Starting with w fills guarantees enough characters for the cut: w = 6 and k = 350 leave
    // three fills and "350".
    Characters padded(static_cast<std::size_t>(w), fill);
    for (const char digit : std::to_string(k)) padded.emplace_back(1, digit);
    s = RightPart(padded, w);
  });
  if (steps.Test(14210, [&] { return d != 0; })) {
    steps.Run(14220, [&] {
      // Dropping the first character makes room for the point: "   350" with w = 6 and d = 2 gives
      // "  3" + "." + "50". When d reaches w the count is negative, the step fails and s stays
      // without a point.
      Characters pointed = MidPart(s, 2, w - d - 1);
      pointed.emplace_back(".");
      const Characters decimals = RightPart(s, d);
      pointed.insert(pointed.end(), decimals.begin(), decimals.end());
      s = std::move(pointed);
    });
  }
  const auto point = std::find(s.begin(), s.end(), ".");
  if (point != s.end()) {
    for (auto i = point + 1; i != s.end(); ++i) {
      // A small value leaves spaces among the decimals: k = 5 gives "   . 5", which becomes "
      // .05" here and "  0.05" below.
      if (*i == " ") *i = "0";
    }
    if (ReadLeadingNumber(Join(s)) < 1 && point != s.begin()) *(point - 1) = "0";
  }
  if (negative) {
    const auto space = std::find(s.rbegin(), s.rend(), " ");
    if (space != s.rend()) {
      *space = "-";
    } else if (!s.empty() && !(s[0].size() == 1 && s[0][0] >= '1' && s[0][0] <= '9')) {
      // With no space left the sign overwrites a leading fill or zero: "003.50" becomes "-03.50".
      s[0] = "-";
    } else if (!s.empty()) {
      // A leading digit from 1 to 9 must not be lost, so "123.50" grows one past the width to
      // "-123.50".
      s.insert(s.begin(), "-");
    }
  }
  return Join(s);
}

}  // namespace Lib_Tools_Data_Upload
