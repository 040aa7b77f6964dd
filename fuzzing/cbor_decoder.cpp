// The decoder of the browser's binary messages. Input: bytes as they come through the pipe, cut
// into messages by their envelopes as the transport cuts them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/utf.h"
#include "fuzzing/fuzz_support.h"
#include "links/cdp/cbor.h"

namespace pelmora::fuzz {
namespace {

namespace cbor = cdp::cbor;
using Json = cbor::Json;

// Where the markup of a page stands in the reply that carries it.
const std::vector<std::string> kTextPath = {"result", "result", "value", "html"};

// Runs a decode; std::invalid_argument is the only error it may raise.
template <class Decode>
auto Decoding(Decode decode) -> std::optional<decltype(decode())> {
  try {
    return decode();
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    Failed("the decoder raised an error other than std::invalid_argument", e.what(), __FILE__,
           __LINE__);
  }
}

bool ValidTexts(const Json& value) {
  if (value.is_string()) return IsValidUtf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!IsValidUtf8(key) || !ValidTexts(member)) return false;
    }
  }
  if (value.is_array()) {
    for (const Json& item : value) {
      if (!ValidTexts(item)) return false;
    }
  }
  return true;
}

// Equal, numbers compared as the doubles that the protocol's numbers are.
bool Same(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key() || !Same(*i, *j)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if (!Same(a[k], b[k])) return false;
    }
    return true;
  }
  return a == b;
}

// What the JSON form of the message gives for a call that asked for its text at the path: the
// member, when it is a text, taken out of the values.
std::optional<std::u16string> TakeText(Json& message) {
  Json* object = &message;
  for (size_t level = 0; level + 1 < kTextPath.size(); ++level) {
    const auto member = object->find(kTextPath[level]);
    if (member == object->end() || !member->is_object()) return std::nullopt;
    object = &*member;
  }
  const auto member = object->find(kTextPath.back());
  if (member == object->end() || !member->is_string()) return std::nullopt;
  std::u16string text = Utf8ToUtf16(member->get_ref<const std::string&>());
  object->erase(member);
  return text;
}

// Whether the message decoded.
bool CheckMessage(std::string_view message) {
  const std::optional<Json> decoded = Decoding([&] { return cbor::Decode(message); });
  const std::optional<cbor::Head> head = Decoding([&] { return cbor::ReadHead(message); });
  std::optional<std::u16string> text;
  const std::optional<Json> withText =
      Decoding([&] { return cbor::Decode(message, kTextPath, text); });
  // Both decodes judge the bytes alike.
  FUZZ_CHECK(decoded.has_value() == withText.has_value());
  if (!decoded) {
    FUZZ_CHECK(!text);
    return false;
  }
  FUZZ_CHECK(decoded->is_object() && ValidTexts(*decoded));

  // The head reads what the whole decode reads; it skips what it does not need.
  FUZZ_CHECK(head.has_value());
  for (const auto& [key, field] :
       {std::pair{"method", &head->method}, std::pair{"sessionId", &head->sessionId}}) {
    const auto member = decoded->find(key);
    if (member == decoded->end()) FUZZ_CHECK(field->empty());
    if (member != decoded->end() && member->is_string()) FUZZ_CHECK(*member == *field);
  }
  if (head->id) FUZZ_CHECK(decoded->contains("id"));

  // The text taken out on its way gives what the JSON form of the message gives.
  Json expected = *decoded;
  const std::optional<std::u16string> expectedText = TakeText(expected);
  FUZZ_CHECK(text == expectedText);
  FUZZ_CHECK(*withText == expected);

  // What was decoded encodes, and reads back as the same values.
  const std::optional<std::string> encoded = Decoding([&] { return cbor::Encode(*decoded); });
  FUZZ_CHECK(encoded.has_value());
  FUZZ_CHECK(cbor::MessageLength(*encoded) == static_cast<int64_t>(encoded->size()));
  const std::optional<Json> again = Decoding([&] { return cbor::Decode(*encoded); });
  FUZZ_CHECK(again.has_value() && Same(*again, *decoded));
  return true;
}

// The length of a message is told from its first bytes alone, the same from every prefix that
// tells it.
int64_t CheckedLength(std::string_view bytes) {
  const int64_t length = cbor::MessageLength(bytes);
  FUZZ_CHECK(length >= -1);
  for (size_t k = 0; k < bytes.size() && k < 16; ++k) {
    const int64_t told = cbor::MessageLength(bytes.substr(0, k));
    FUZZ_CHECK(told == 0 || told == length);
  }
  return length;
}

void Check(std::string_view bytes) {
  while (!bytes.empty()) {
    const int64_t length = CheckedLength(bytes);
    if (length <= 0 || static_cast<uint64_t>(length) > bytes.size()) {
      // Bytes that do not frame as messages are refused as one.
      FUZZ_CHECK(!CheckMessage(bytes));
      return;
    }
    CheckMessage(bytes.substr(0, static_cast<size_t>(length)));
    bytes.remove_prefix(static_cast<size_t>(length));
  }
}

}  // namespace
}  // namespace pelmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmora::fuzz;
  const std::string_view bytes = BytesOf(data, size);
  Check(bytes);
  // UTF-16 texts come as little-endian byte strings of any content.
  const std::u16string units =
      pelmora::cdp::cbor::Utf16FromLittleEndian(bytes.substr(0, bytes.size() / 2 * 2));
  FUZZ_CHECK(units.size() == bytes.size() / 2);
  FUZZ_CHECK(pelmora::Utf8ToUtf16(pelmora::Utf16ToUtf8(units)) == units);
  return 0;
}
