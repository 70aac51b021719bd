/*
 * Holds the fixed text that goes around a report page's content, as two string constants: the
 * first opens the document and leaves its body open, the second closes it. All styling sits in the
 * first, so content written between them is styled through class names alone. Those names are a
 * contract with whatever writes the content: a class renamed here must be renamed there too.
 */
#pragma once
// The page's frame: its head with the whole style inline, and its end. The policy lets the
// page load nothing at all and run no script, wherever it is opened.

namespace log_report {

// The raw string runs to the first `)"`, so that pair must not appear in the style. The `o-`
// classes set both fill and background, so one class colours an SVG shape and an HTML swatch
// alike. They are spelled with a hyphen where OutcomeName has a space: `o-no-connection` for "no
// connection". The bold rule counts cells, so a cell put before the ninth moves it to another
// column. Up to 700px wide, `.wide` cells and the table's head vanish and a job's cells flow as
// text.
inline constexpr const char* kPageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Uploads at a glance</title>
<style>
body { font: 15px/1.4 system-ui, sans-serif; margin: 0 auto; padding: 12px; max-width: 1400px; color: #1b1b1b; background: #fff; }
h1 { font-size: 22px; margin: 4px 0 8px; }
h2 { font-size: 18px; margin: 18px 0 6px; }
small { color: #555; font-weight: normal; }
.legend { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 6px 16px; }
.swatch { display: inline-block; width: 12px; height: 12px; margin-right: 5px; border-radius: 2px; vertical-align: -1px; }
svg { display: block; box-sizing: border-box; width: 100%; min-width: 640px; height: auto; background: #fafafa; border: 1px solid #ddd; margin: 4px 0; }
svg text { font: 12px system-ui, sans-serif; fill: #444; }
svg .hour { text-anchor: middle; }
svg .amount { text-anchor: middle; font-size: 10px; }
svg .tick { stroke: #ddd; stroke-width: 1; }
svg .octets { fill: #5c6bc0; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-size: 14px; }
th, td { text-align: left; vertical-align: top; padding: 4px 6px; border-bottom: 1px solid #e4e4e4; }
th { background: #f1f1f1; position: sticky; top: 0; }
td.num, th.num { text-align: right; white-space: nowrap; }
td { overflow-wrap: anywhere; }
td.when { white-space: nowrap; }
td.msg { min-width: 16em; }
pre.framed { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; font: 13px/1.35 ui-monospace, monospace; border-left: 3px solid #c62828; padding-left: 6px; }
.note, .remark, .where { font-size: 12px; color: #555; }
.remark { color: #8a4b00; }
.error { color: #b71c1c; }
.o-delivered { fill: #2e7d32; background: #2e7d32; }
.o-recovered { fill: #0277bd; background: #0277bd; }
.o-watchdog { fill: #b71c1c; background: #b71c1c; }
.o-signal { fill: #6a1b9a; background: #6a1b9a; }
.o-upload { fill: #e53935; background: #e53935; }
.o-folder { fill: #ef6c00; background: #ef6c00; }
.o-refused { fill: #ad1457; background: #ad1457; }
.o-no-connection { fill: #4e342e; background: #4e342e; }
.o-parameters { fill: #827717; background: #827717; }
.o-nothing { fill: #9e9e9e; background: #9e9e9e; }
.o-unplaced { fill: #37474f; background: #37474f; }
tr.job, section.group { background: none; }
tr.job td:nth-child(9) { font-weight: 600; }
@media (max-width: 700px) {
  body { padding: 6px; font-size: 14px; }
  .wide, thead { display: none; }
  table, tbody, tr, td { display: block; }
  tr.job { padding: 6px 0; border-bottom: 1px solid #ccc; }
  tr.job td { display: inline-block; border: none; padding: 0 8px 0 0; }
  tr.job td.msg { display: block; min-width: 0; padding-top: 2px; }
}
</style>
</head>
<body>
<h1>Uploads at a glance</h1>
)";

// Ends the body and html elements that kPageHead leaves open, so it must come last.
inline constexpr const char* kPageFoot = "</body>\n</html>\n";

}  // namespace log_report
