// Which of the browser's windows a run takes, told from their addresses alone. Part of the
// browser link, not of what it offers the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/cdp/page.h"

namespace pelmora {

struct RunWindowChoice {
  std::string targetId;
  bool loadSiteUrl = false;  // the run's start address is loaded into it afresh
};

// A listing run takes the first window whose address contains siteUrl and that is not at a page
// of the sold kind, as it is (its form may carry the user's filters). A sold run takes the first
// whose address contains its start address, as it is, or else the first at a page of the sold
// kind (where the previous sold run left it) with its start address loaded afresh. Addresses
// are compared code unit by code unit. None when no window will do: the run opens one.
//
// A page of the sold kind is the advanced search page (the sold run's start address, whatever
// its query) or a closed-search result page, on the site's host: their forms search sold items.
std::optional<RunWindowChoice> ChooseRunWindow(const std::vector<cdp::TargetInfo>& windows,
                                               std::u16string_view siteUrl);

}  // namespace pelmora
