#pragma once
// Log blocks as the job writes them (CR LF, banner, framed failures), for the report's tests.
#include <string>
#include <vector>

namespace log_samples {

inline std::string Line(const std::string& time, const std::string& zone, const std::string& text) {
  return time + " :" + zone + ":=:=:" + text + "\r\n";
}
inline std::string Framed(const std::string& time, const std::string& zone, const std::string& text) {
  std::size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  const std::string rule(characters, '=');
  return Line(time, zone, rule) + Line(time, zone, text) + Line(time, zone, rule);
}
// A whole block: the banner at `end`, the lines, the closing rule.
inline std::string Block(const std::string& end, const std::string& lines) {
  return Line(end, " ", "======================") + Line(end, " ", "===== Upload FTP =====") +
         Line(end, " ", "======================") + lines + Line(end, " ", "======================");
}

inline std::string Delivered(const std::string& start, const std::string& end, const std::string& file, int octets) {
  return Block(end, Line(start, "2", "FTP: FtpSetCurrentDirectory Ok: '/out'") +
                        Line(start, "2", "Upload: File: " + file) + Line(start, "2", "Upload: Duration: 2000 ms") +
                        Line(start, "2", "Upload: Size: " + std::to_string(octets) + " octets"));
}

}  // namespace log_samples
