// What the browser's name of a failed load (net::ERR_...) tells the user, and whether the same
// search may work after a while. Part of the browser link.
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

struct NetFailure {
  std::u16string cause;  // for the row's message
  bool passing = false;  // a dropped or silent network that may come back
};

// The load of the site's page failed with the browser's error name ("net::ERR_..."); an unknown
// name still says that the site could not be reached, and names the error.
NetFailure NetFailureOf(std::string_view errorName);

}  // namespace pelmora
