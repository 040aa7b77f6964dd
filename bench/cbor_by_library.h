// The browser's messages read by nlohmann-json's CBOR reader through its SAX interface, for
// bench/parsers_bench to set beside links/cdp/cbor: the same calls, as far as that reader can
// read the browser's form. It knows no text as UTF-16 bytes in a key, no envelope without the
// tag's number and no binary data (tag 22): such a message throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/cdp/cbor.h"

namespace pelmora::bench::library_cbor {

cdp::cbor::Json Decode(std::string_view message, const std::vector<std::string>& textPath,
                       std::optional<std::u16string>& text);
cdp::cbor::Head ReadHead(std::string_view message);

}  // namespace pelmora::bench::library_cbor
