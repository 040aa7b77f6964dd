// The program's fixed values. The shipped program has no way to change them; tests build the
// parts with other values.
#pragma once

#include <chrono>

#include "scrape/site_words.h"

namespace pelmora::settings {

inline constexpr const auto& kListingSiteUrl = site::kListingSiteUrl;
inline constexpr const auto& kSoldSearchUrl = site::kSoldSearchUrl;
inline constexpr char16_t kCompletionSound[] =
    u"/usr/share/sounds/freedesktop/stereo/complete.oga";
inline constexpr char16_t kMakerPageUrl[] = u"https://quorvane.example/";
inline constexpr char16_t kMakerStoreUrl[] = u"https://store.quorvane.example/";
inline constexpr std::chrono::seconds kPageLoadLimit{60};
inline constexpr std::chrono::seconds kOfficeCallLimit{20};
// The waits before a row is searched again after a passing refusal that asks for no delay of its
// own; their count is the most retries of a row.
inline constexpr std::chrono::seconds kRetryDelays[] = {std::chrono::seconds(30),
                                                        std::chrono::seconds(60),
                                                        std::chrono::seconds(120)};
// The longest wait before a retry that a run sits through when the site asks for one; a site
// that asks for longer ends the run, telling when to try again.
inline constexpr std::chrono::seconds kLongestRetryWait{3600};

inline constexpr int kRunBrowserWidth = 700;
inline constexpr int kRunBrowserHeight = 550;
inline constexpr int kMakerBrowserWidth = 900;
inline constexpr int kMakerBrowserHeight = 950;

}  // namespace pelmora::settings
