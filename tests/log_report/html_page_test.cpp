// The page: self-contained, failures first with their whole framed messages, one bar per
// job, and text from outside escaped wherever it shows (cells, messages, bar titles).
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "log_report/html_page.h"
#include "log_report/report_command.h"
#include "log_samples.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using namespace log_report;
using namespace log_samples;

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A day with a delivered job, a refused one whose server reply holds HTML, a file name with
// markup and an escape, and a block torn at its end.
std::string HostileDay() {
  const std::string t = "09:00:00:000";
  return Delivered("08:00:00:000", "08:00:02:500", "/data/<b>bold</b>&.csv", 4000) +
         Block("09:00:01:000", Framed(t, "2", "Err: FTP: InternetConnect (530 <script>alert(1)</script> \"no\")") +
                                   Framed(t, "2", "Upload: Unable to conect to 'host'")) +
         Block("10:00:01:000", Line("10:00:00:000", "3", "Upload: File: /d/\x1b]0;title\x07x.csv") +
                                   Line("10:00:00:000", "3", "Upload: Size: 10 octets")) +
         Line("11:00:00:000", " ", "======================") + Line("11:00:00:000", " ", "===== Upload FTP =====") +
         Line("11:00:00:000", " ", "======================") + Line("11:00:00:000", "2", "FTP: FtpSetCurrentDirectory Ok: '/o'");
}

}  // namespace

TEST(HtmlPageTest, FailuresFirstEveryJobABarAndNothingFromOutside) {
  test_support::TempDir folder;
  const auto log = (folder.path() / "Upload_20261218.log").string();
  test_support::WriteWholeFile(log, HostileDay());
  std::ostringstream page;
  std::vector<std::string> errors;
  WriteHtmlPage({log, (folder.path() / "missing_20261219.log").string()}, page, errors);
  const std::string html = page.str();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Count(html, "<tr class=\"job "), 4u);
  EXPECT_EQ(Count(html, "<rect class=\"bar "), 4u);
  EXPECT_LT(html.find("id=\"o-refused\""), html.find("id=\"o-unplaced\""));
  EXPECT_LT(html.find("id=\"o-unplaced\""), html.find("id=\"o-delivered\""));
  // The refused job's framed messages, whole and escaped.
  EXPECT_NE(html.find("<pre class=\"framed\">Err: FTP: InternetConnect (530 &lt;script&gt;alert(1)&lt;/script&gt; "
                      "&quot;no&quot;)\nUpload: Unable to conect to &#39;host&#39;\n</pre>"),
            std::string::npos);
  EXPECT_NE(html.find("/data/&lt;b&gt;bold&lt;/b&gt;&amp;.csv"), std::string::npos);
  EXPECT_NE(html.find("/d/\\x1b]0;title\\x07x.csv"), std::string::npos);
  EXPECT_NE(html.find("no closing line: the block is torn"), std::string::npos);
  for (const char* outside : {"<script", "<b>bold", "\x1b", "\x07", "src=", "href=", "url(", "@import", "http:", "https:"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  // Octets per hour: the one delivered job's 4000 octets at 8 h.
  EXPECT_TRUE(std::regex_search(html, std::regex(R"(<title>8h: 4\.0 KB</title>)"))) << html.substr(0, 0);
}

TEST(HtmlPageTest, TheCommandWritesThePageWholeOrNotAtAll) {
  test_support::TempDir folder;
  const auto log = (folder.path() / "Upload_20261218.log").string();
  test_support::WriteWholeFile(log, HostileDay());
  const auto page = (folder.path() / "day.html").string();
  std::ostringstream out, err;
  EXPECT_EQ(RunReport({"--report-html", page, log}, out, err, 0), 0) << err.str();
  EXPECT_EQ(Count(test_support::ReadWholeFile(page), "<tr class=\"job "), 4u);
  EXPECT_EQ(RunReport({"--report-html", (folder.path() / "no" / "such" / "x.html").string(), log}, out, err, 0), 1);
  EXPECT_EQ(RunReport({"--report"}, out, err, 0), 2);
  EXPECT_EQ(RunReport({"--report-html"}, out, err, 0), 2);
}
