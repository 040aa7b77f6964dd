// The browser's binary form of the protocol (--remote-debugging-pipe=cbor): CBOR as the
// browser's inspector layer writes it. Every map and array sits in an envelope (tag 24 and a
// byte string of four-byte length) and is of indefinite length; integers are 32-bit; a text is
// UTF-8 (a text string) or UTF-16 little-endian (a byte string), and bytes are a byte string
// after tag 22. A whole message is one enveloped map, so its envelope also frames it on the
// pipe.
//
// Texts become what the JSON form of the same message gives through ParseMessage: lone
// surrogates and malformed UTF-8 turn into U+FFFD, binary data into base64, a double without a
// fraction into an integer.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::cdp::cbor {

using Json = nlohmann::json;

// The length of the message whose first bytes are given: 0 while too few bytes are there to
// tell, -1 when they cannot begin a message.
int64_t MessageLength(std::string_view start);

// One message (a JSON object) in the browser's form. Throws std::invalid_argument for a value
// the protocol cannot carry (binary data, a text too long for an envelope).
std::string Encode(const Json& message);

// The whole message as values. Throws std::invalid_argument when the bytes are not one
// well-formed message.
Json Decode(std::string_view message);

// As Decode, except for the text at textPath (member names from the top, each an object's
// member): when it is there, it is converted to UTF-16 straight from the message into text and
// left out of the values. A large text thus never passes through UTF-8.
Json Decode(std::string_view message, const std::vector<std::string>& textPath,
            std::optional<std::u16string>& text);

// What a connection needs from every message before it decides how to decode it: the members
// id, method and sessionId at the top.
struct Head {
  std::optional<int64_t> id;
  std::string method;
  std::string sessionId;
};
// Throws std::invalid_argument when the bytes are not one well-formed message.
Head ReadHead(std::string_view message);

// UTF-16 from little-endian bytes of an even count; a lone surrogate becomes U+FFFD.
std::u16string Utf16FromLittleEndian(std::string_view bytes);

}  // namespace pelmora::cdp::cbor
