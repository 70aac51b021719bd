#pragma once
// The data port in a server's answer to EPSV or PASV. Only the port is taken: the data
// connection always goes to the control connection's peer, whatever address PASV names.
#include <cstdint>
#include <string_view>

namespace ftp_client::parse {

// "229 Entering Extended Passive Mode (|||6446|)": the port between the third and fourth
// delimiter. False when the text holds no such port (or port 0).
bool ParseEpsvPort(std::string_view text, std::uint16_t& port);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": p1 * 256 + p2. False when the text holds
// no six numbers of 0 to 255 (or names port 0).
bool ParsePasvPort(std::string_view text, std::uint16_t& port);

}  // namespace ftp_client::parse
