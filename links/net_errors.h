// What the browser's name of a failed load (net::ERR_...) tells of its cause, and whether the
// same search may work after a while. Part of the browser link.
#pragma once

#include <string_view>

#include "scrape/ports.h"

namespace pelmora {

// The load of the site's page failed with the browser's error name ("net::ERR_..."): its cause,
// passing for a dropped or silent network that may come back. An unknown name is NetCause::Other
// with the name ("ERR_...") as subject.
LinkError NetFailureOf(std::string_view errorName);

}  // namespace pelmora
