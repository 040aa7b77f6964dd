#include "links/cdp/cbor.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/utf.h"

namespace pelmora::cdp::cbor {

namespace {

enum Major : uint8_t {
  kUnsigned = 0,
  kNegative = 1,
  kBytes = 2,
  kText = 3,
  kArray = 4,
  kMap = 5,
  kTag = 6,
  kSimple = 7,
};

constexpr uint8_t kEnvelope = 0xd8;       // a tag whose number follows in one byte
constexpr uint8_t kEnvelopeTag = 24;      // that number: embedded CBOR
constexpr uint8_t kEnvelopeBytes = 0x5a;  // a byte string with a four-byte length
constexpr uint8_t kMapStart = 0xbf;       // indefinite length
constexpr uint8_t kArrayStart = 0x9f;
constexpr uint8_t kStop = 0xff;
constexpr uint8_t kFalse = 0xf4, kTrue = 0xf5, kNull = 0xf6;
constexpr uint8_t kDouble = 0xfb;
constexpr uint8_t kBinaryTag = 0xd6;  // tag 22: bytes meant to be shown as base64
constexpr int kDepthLimit = 300;      // as deep as the browser itself nests

[[noreturn]] void Malformed(const char* what) {
  throw std::invalid_argument(std::string("malformed CBOR message: ") + what);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  uint8_t Peek() const {
    if (AtEnd()) Malformed("cut short");
    return static_cast<uint8_t>(bytes_[pos_]);
  }
  uint8_t Byte() {
    const uint8_t b = Peek();
    ++pos_;
    return b;
  }
  std::string_view Take(uint64_t n) {
    if (n > bytes_.size() - pos_) Malformed("cut short");
    const std::string_view part = bytes_.substr(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return part;
  }
  uint64_t BigEndian(int n) {
    uint64_t v = 0;
    for (const char c : Take(static_cast<uint64_t>(n))) v = v << 8 | static_cast<uint8_t>(c);
    return v;
  }
  // The argument of an initial byte whose major type the caller has read.
  uint64_t Argument(uint8_t initial) {
    const uint8_t info = initial & 0x1f;
    if (info < 24) return info;
    if (info <= 27) return BigEndian(1 << (info - 24));
    Malformed("unsupported length");
  }

  // Enters an envelope at the current position; returns where it ends.
  size_t EnterEnvelope() {
    if (Byte() != kEnvelope) Malformed("envelope expected");
    if (Peek() == kEnvelopeTag) ++pos_;  // the browser also accepts the tag's number left out
    const uint8_t initial = Byte();
    if (initial >> 5 != kBytes) Malformed("envelope without its byte string");
    const uint64_t length = Argument(initial);
    if (length == 0 || length > bytes_.size() - pos_) Malformed("envelope length");
    return pos_ + static_cast<size_t>(length);
  }
  void LeaveEnvelope(size_t end) {
    if (pos_ != end) Malformed("envelope length does not match its contents");
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Malformed UTF-8 becomes U+FFFD, as the strict converter has it.
std::string ValidUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return Utf16ToUtf8(Utf8ToUtf16(text));
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1])
                                                                  << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

double DoubleFrom(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A double as the JSON form writes it: without a fraction it reads back as an integer, and
// what is not finite as null.
Json NumberOf(double d) {
  if (!std::isfinite(d)) return nullptr;
  if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  return d;
}

// A text key or value: a text string (UTF-8) or a byte string (UTF-16).
bool IsTextStart(uint8_t initial) { return initial >> 5 == kText || initial >> 5 == kBytes; }

std::string_view TextBytes(Reader& r, bool& utf16) {
  const uint8_t initial = r.Byte();
  utf16 = initial >> 5 == kBytes;
  std::string_view bytes = r.Take(r.Argument(initial));
  if (utf16 && bytes.size() % 2 != 0) Malformed("UTF-16 text of odd length");
  return bytes;
}

std::string TextUtf8(Reader& r) {
  bool utf16 = false;
  const std::string_view bytes = TextBytes(r, utf16);
  return utf16 ? Utf16ToUtf8(Utf16FromLittleEndian(bytes)) : ValidUtf8(bytes);
}

// The member of a message that Decode converts to UTF-16 on its own.
struct TextPath {
  const std::vector<std::string>* names = nullptr;
  std::optional<std::u16string>* text = nullptr;
};

Json DecodeValue(Reader& r, int depth, const TextPath& path = {});

// The members or items of an enveloped map or array, up to its stop byte. A path not yet empty
// names a member of this map at level depth.
Json DecodeContainer(Reader& r, int depth, const TextPath& path) {
  if (depth > kDepthLimit) Malformed("nested too deep");
  const size_t end = r.EnterEnvelope();
  Json out;
  const uint8_t start = r.Byte();
  if (start == kMapStart) {
    out = Json::object();
    const size_t level = static_cast<size_t>(depth);
    const bool onPath = path.names && level < path.names->size();
    while (r.Peek() != kStop) {
      if (!IsTextStart(r.Peek())) Malformed("map key is no text");
      std::string key = TextUtf8(r);
      if (onPath && key == (*path.names)[level]) {
        // A member given again replaces its earlier value, and the text that was in it, as
        // JSON.parse has it.
        path.text->reset();
        if (level + 1 == path.names->size() && IsTextStart(r.Peek())) {
          bool utf16 = false;
          const std::string_view bytes = TextBytes(r, utf16);
          *path.text = utf16 ? Utf16FromLittleEndian(bytes) : Utf8ToUtf16(bytes);
          out.erase(key);
          continue;
        }
        out[std::move(key)] = DecodeValue(r, depth + 1, path);
        continue;
      }
      out[std::move(key)] = DecodeValue(r, depth + 1);
    }
  } else if (start == kArrayStart) {
    out = Json::array();
    while (r.Peek() != kStop) out.push_back(DecodeValue(r, depth + 1));
  } else {
    Malformed("envelope holds neither map nor array");
  }
  r.Byte();  // the stop byte
  r.LeaveEnvelope(end);
  return out;
}

Json DecodeValue(Reader& r, int depth, const TextPath& path) {
  const uint8_t initial = r.Peek();
  switch (initial) {
    case kEnvelope:
      return DecodeContainer(r, depth, path);
    case kFalse:
    case kTrue:
      r.Byte();
      return initial == kTrue;
    case kNull:
      r.Byte();
      return nullptr;
    case kDouble:
      r.Byte();
      return NumberOf(DoubleFrom(r.BigEndian(8)));
    case kBinaryTag: {
      r.Byte();
      const uint8_t bytes = r.Byte();
      if (bytes >> 5 != kBytes) Malformed("binary data without its byte string");
      return Base64(r.Take(r.Argument(bytes)));
    }
    default:
      break;
  }
  switch (initial >> 5) {
    case kUnsigned: {
      r.Byte();
      const uint64_t v = r.Argument(initial);
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return v;
      return static_cast<int64_t>(v);
    }
    case kNegative: {
      r.Byte();
      const uint64_t v = r.Argument(initial);
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) Malformed("integer");
      return -1 - static_cast<int64_t>(v);
    }
    case kText:
    case kBytes:
      return TextUtf8(r);
    default:
      Malformed("unsupported value");
  }
}

void SkipValue(Reader& r) {
  const uint8_t initial = r.Peek();
  switch (initial) {
    case kEnvelope: {
      const size_t end = r.EnterEnvelope();
      r.Take(end - r.pos());
      return;
    }
    case kFalse:
    case kTrue:
    case kNull:
      r.Byte();
      return;
    case kDouble:
      r.Byte();
      r.Take(8);
      return;
    case kBinaryTag:
      r.Byte();
      break;
    default:
      break;
  }
  const uint8_t start = r.Byte();
  switch (start >> 5) {
    case kUnsigned:
    case kNegative:
      r.Argument(start);
      return;
    case kText:
    case kBytes:
      r.Take(r.Argument(start));
      return;
    default:
      Malformed("unsupported value");
  }
}

// Goes through the members of the map whose envelope starts at the reader's position; calls
// member(key, reader) with the reader at each value, which member either reads whole or leaves
// where it was (the value is then skipped).
template <class Member>
void ForEachMember(Reader& r, Member&& member) {
  const size_t end = r.EnterEnvelope();
  if (r.Byte() != kMapStart) Malformed("map expected");
  while (r.Peek() != kStop) {
    if (!IsTextStart(r.Peek())) Malformed("map key is no text");
    bool utf16 = false;
    const std::string_view key = TextBytes(r, utf16);
    const size_t before = r.pos();
    // Member names of the protocol are ASCII, and ASCII texts always travel as UTF-8.
    member(utf16 ? std::string_view() : key, r);
    if (r.pos() == before) SkipValue(r);
  }
  r.Byte();
  r.LeaveEnvelope(end);
}

void WholeMessage(std::string_view message) {
  const int64_t length = MessageLength(message);
  if (length <= 0 || static_cast<uint64_t>(length) != message.size()) {
    Malformed("not one whole message");
  }
}

class Writer {
 public:
  std::string out;

  void Head(Major major, uint64_t value) {
    const uint8_t m = static_cast<uint8_t>(major << 5);
    if (value < 24) {
      out.push_back(static_cast<char>(m | value));
    } else if (value <= 0xff) {
      out.push_back(static_cast<char>(m | 24));
      Put(value, 1);
    } else if (value <= 0xffff) {
      out.push_back(static_cast<char>(m | 25));
      Put(value, 2);
    } else if (value <= 0xffffffffu) {
      out.push_back(static_cast<char>(m | 26));
      Put(value, 4);
    } else {
      out.push_back(static_cast<char>(m | 27));
      Put(value, 8);
    }
  }
  void Put(uint64_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>(value >> (8 * k)));
  }
  void Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    out.push_back(static_cast<char>(kDouble));
    Put(bits, 8);
  }
  void Text(std::string_view text) {
    Head(kText, text.size());
    out.append(text);
  }
  void Value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::object:
      case Json::value_t::array: {
        out.push_back(static_cast<char>(kEnvelope));
        out.push_back(static_cast<char>(kEnvelopeTag));
        out.push_back(static_cast<char>(kEnvelopeBytes));
        const size_t lengthAt = out.size();
        Put(0, 4);
        if (v.is_object()) {
          out.push_back(static_cast<char>(kMapStart));
          for (const auto& [key, value] : v.items()) {
            Text(key);
            Value(value);
          }
        } else {
          out.push_back(static_cast<char>(kArrayStart));
          for (const Json& item : v) Value(item);
        }
        out.push_back(static_cast<char>(kStop));
        const uint64_t length = out.size() - lengthAt - 4;
        if (length > 0xffffffffu) throw std::invalid_argument("message too long for CBOR");
        for (int k = 0; k < 4; ++k) out[lengthAt + k] = static_cast<char>(length >> (8 * (3 - k)));
        return;
      }
      case Json::value_t::string:
        Text(v.get_ref<const std::string&>());
        return;
      case Json::value_t::boolean:
        out.push_back(static_cast<char>(v.get<bool>() ? kTrue : kFalse));
        return;
      case Json::value_t::null:
        out.push_back(static_cast<char>(kNull));
        return;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned: {
        // The browser takes 32-bit integers only; anything wider travels as a double, as a
        // number in the JSON form would.
        if (v.is_number_unsigned() ? v.get<uint64_t>() <= 0x7fffffffu
                                   : v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                         v.get<int64_t>() <= std::numeric_limits<int32_t>::max()) {
          const int64_t i = v.get<int64_t>();
          if (i >= 0) {
            Head(kUnsigned, static_cast<uint64_t>(i));
          } else {
            Head(kNegative, static_cast<uint64_t>(-1 - i));
          }
        } else {
          Double(v.get<double>());
        }
        return;
      }
      case Json::value_t::number_float:
        Double(v.get<double>());
        return;
      default:
        throw std::invalid_argument("value the protocol cannot carry");
    }
  }
};

}  // namespace

int64_t MessageLength(std::string_view start) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(start[i]); };
  if (start.empty()) return 0;
  if (at(0) != kEnvelope) return -1;
  size_t offset = 1;
  if (start.size() <= offset) return 0;
  if (at(offset) == kEnvelopeTag) ++offset;
  if (start.size() <= offset) return 0;
  const uint8_t initial = at(offset++);
  if (initial >> 5 != kBytes) return -1;
  const uint8_t info = initial & 0x1f;
  uint64_t length = info;
  if (info >= 24) {
    if (info > 27) return -1;
    const size_t n = size_t{1} << (info - 24);
    if (start.size() < offset + n) return 0;
    length = 0;
    for (size_t k = 0; k < n; ++k) length = length << 8 | at(offset + k);
    offset += n;
  }
  if (length == 0 || length > 0xffffffffu) return -1;
  return static_cast<int64_t>(offset + length);
}

std::string Encode(const Json& message) {
  Writer w;
  w.Value(message);
  return std::move(w.out);
}

Json Decode(std::string_view message) {
  std::optional<std::u16string> none;
  return Decode(message, {}, none);
}

Json Decode(std::string_view message, const std::vector<std::string>& textPath,
            std::optional<std::u16string>& text) {
  WholeMessage(message);
  Reader r(message);
  if (r.Peek() != kEnvelope) Malformed("envelope expected");
  // The text counts only once the whole message has proved well-formed.
  std::optional<std::u16string> found;
  Json out = DecodeContainer(r, 0, textPath.empty() ? TextPath{} : TextPath{&textPath, &found});
  if (!out.is_object()) Malformed("message is no map");
  if (found) text = std::move(found);
  return out;
}

Head ReadHead(std::string_view message) {
  WholeMessage(message);
  Reader r(message);
  Head head;
  ForEachMember(r, [&](std::string_view key, Reader& value) {
    const uint8_t initial = value.Peek();
    if (key == "id" && (initial >> 5 == kUnsigned || initial >> 5 == kNegative)) {
      const Json id = DecodeValue(value, 0);
      if (id.is_number_integer()) head.id = id.get<int64_t>();
    } else if ((key == "method" || key == "sessionId") &&
               (IsTextStart(initial) || initial == kBinaryTag)) {
      // As the whole decode reads them: binary data as its base64 text.
      (key == "method" ? head.method : head.sessionId) = DecodeValue(value, 0).get<std::string>();
    }
  });
  return head;
}

namespace {

// Whether any of the units is a surrogate, four units a word at a time: a lane of x is 0 just
// where its unit lies in D800-DFFF, and (x - 1) & ~x sets a lane's top bit only past a 0 lane.
bool HasSurrogate(const char16_t* units, size_t n) {
  constexpr uint64_t kOnes = 0x0001000100010001, kTops = 0x8000800080008000;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, units + i, sizeof w);
    const uint64_t x = (w & 0xF800F800F800F800) ^ 0xD800D800D800D800;
    if (((x - kOnes) & ~x & kTops) != 0) return true;
  }
  for (; i < n; ++i) {
    if ((units[i] & 0xF800) == 0xD800) return true;
  }
  return false;
}

}  // namespace

std::u16string Utf16FromLittleEndian(std::string_view bytes) {
  const size_t n = bytes.size() / 2;
  std::u16string out(n, u'\0');
  char16_t* units = out.data();
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(units, bytes.data(), 2 * n);
  } else {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(in[2 * i] | in[2 * i + 1] << 8);
  }
  if (!HasSurrogate(units, n)) return out;
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if ((u & 0xF800) != 0xD800) continue;
    if (u <= 0xDBFF && i + 1 < n && (units[i + 1] & 0xFC00) == 0xDC00) {
      ++i;  // a pair
    } else {
      units[i] = 0xFFFD;
    }
  }
  return out;
}

}  // namespace pelmora::cdp::cbor
