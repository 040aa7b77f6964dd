// The framing of the browser's messages, the same on every system.
#include "links/cdp/transport.h"

#include "links/cdp/cbor.h"

namespace pelmora::cdp {

bool PipeTransport::Send(std::string_view message, Clock::time_point deadline) {
  if (closed()) return false;
  std::string framed;
  framed.reserve(message.size() + 1);
  framed.append(message);
  if (wire_ == Wire::Json) framed.push_back('\0');
  if (WriteAll(framed, deadline)) return true;
  broken_ = true;
  return false;
}

bool PipeTransport::Take(const char* bytes, size_t size, std::vector<std::string>& out) {
  buffer_.append(bytes, size);
  return CutMessages(out);
}

bool PipeTransport::CutMessages(std::vector<std::string>& out) {
  size_t begin = 0;
  if (wire_ == Wire::Json) {
    for (size_t end; (end = buffer_.find('\0', scanned_)) != std::string::npos;) {
      out.emplace_back(buffer_, begin, end - begin);
      begin = scanned_ = end + 1;
    }
    buffer_.erase(0, begin);
    scanned_ = buffer_.size();
    return true;
  }
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(begin);
    const int64_t length = cbor::MessageLength(rest);
    if (length < 0) return false;
    if (length == 0) break;
    const size_t size = static_cast<size_t>(length);
    if (size > rest.size()) {
      // A message on its way: room for all of it at once, not grown piece by piece.
      if (begin == 0 && size > buffer_.capacity()) buffer_.reserve(size);
      break;
    }
    if (begin == 0 && size == buffer_.size()) {
      out.push_back(std::move(buffer_));  // a large message mostly comes alone
      {
        std::lock_guard<std::mutex> lock(spareMutex_);
        buffer_ = std::move(spare_);
        spare_ = std::string();
      }
      buffer_.clear();
      return true;
    }
    out.emplace_back(buffer_, begin, size);
    begin += size;
  }
  buffer_.erase(0, begin);
  if (begin > 0) return CutMessages(out);  // the rest now starts the buffer: room for it too
  return true;
}

void PipeTransport::Recycle(std::string bytes) {
  std::lock_guard<std::mutex> lock(spareMutex_);
  if (bytes.capacity() > spare_.capacity()) spare_ = std::move(bytes);
}

}  // namespace pelmora::cdp
