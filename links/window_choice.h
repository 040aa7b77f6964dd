// Which of the browser's windows a run takes, told from their addresses alone. Part of the
// browser link, not of what it offers the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/cdp/page.h"
#include "scrape/ports.h"

namespace pelmora {

struct RunWindowChoice {
  std::string targetId;
  bool loadSiteUrl = false;  // the run's start address is loaded into it afresh
};

// A run from a page of the listing kind takes the first window whose address contains its start
// address and that is not at a page of the sold kind, as it is (its form may carry the user's
// filters). A run from a page of the sold kind takes the first whose address contains its start
// address, as it is, or else the first at a page of the sold kind (where the previous sold run
// left it) with its start address loaded afresh. Addresses are compared code unit by code unit.
// None when no window will do: the run opens one.
//
// A window's page is of the sold kind when it is the advanced search page (whatever its query)
// or a closed-search result page, on the start address's host: their forms search sold items.
std::optional<RunWindowChoice> ChooseRunWindow(const std::vector<cdp::TargetInfo>& windows,
                                               const RunStart& start);

}  // namespace pelmora
