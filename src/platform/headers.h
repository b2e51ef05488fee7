#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Request and response headers, and the names the library writes or reads.
//
// Header names are case-insensitive: HTTP/2 sends every name in lower case, and an HTTP/1.1 server may. The map
// compares names that way, so a lookup of "X-Has-Token" finds "x-has-token", and setting "host" replaces "Host".

namespace brio {

/// Orders header names without regard to the case of their letters.
struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

/// Header names and their values. A name keeps the spelling it was first given.
using Headers = std::map<std::string, std::string, HeaderNameLess>;

/// Adds a header line as it arrived: a name that came before gets ", " and this value after its own.
void appendHeader(Headers& headers, std::string name, std::string value);

/// The value of a header, whatever the case of its name; nothing when it is absent.
std::optional<std::string> headerValue(const Headers& headers, std::string_view name);

/// A "Name: value" line of an answer's head, split at its first colon (a value may hold colons of its own), both
/// sides trimmed; nothing for a line without a colon or without a name.
std::optional<std::pair<std::string, std::string>> headerOfLine(std::string_view line);

/// Adds a line's header (`headerOfLine`) with `appendHeader`; a line that holds none adds nothing.
void appendHeaderLine(Headers& headers, std::string_view line);

/// The headers as "Name: value" lines, each ended by "\n".
std::string headerLines(const Headers& headers);

/// Whether text may stand in a header line: a CR, LF or NUL would end the line and start lines of its own.
bool isSafeHeaderText(std::string_view text);

/// The headers the library sends or reads, by name.
namespace header_name {

/// The server's name when the URL names its address.
inline constexpr char Host[] = "Host";
/// The live-stream session of the play, sent with its requests.
inline constexpr char SessionID[] = "X-Session-ID";
/// The strategy module's parameters of the play, as "key=value" pairs joined by "&".
inline constexpr char StrategyParameters[] = "ZephStrategyPS";
/// The protocol a variant asks for, when it is not plain TCP.
inline constexpr char SuggestProtocol[] = "suggest_protocol";
inline constexpr char Authorization[] = "Authorization";
inline constexpr char Cookie[] = "Cookie";
inline constexpr char ContentType[] = "Content-Type";
inline constexpr char Location[] = "Location";

// Read from the stream's answer.

/// The token a server-side resolution switch sends back to the origin.
inline constexpr char HasToken[] = "X-Has-Token";
/// The address of the server that answered, as it names itself.
inline constexpr char ServerIp[] = "X-Server-Ip";
inline constexpr char Via[] = "Via";

}  // namespace header_name

}  // namespace brio
