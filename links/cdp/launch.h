// Switches that Pelmora launches Chromium with for its page loads, none of which changes what a
// window shows or what a page's markup is; bench/switches_bench measures them beside the others
// that Playwright's list holds.
#pragma once

#include <string>
#include <vector>

namespace pelmora::cdp {

inline const std::vector<std::string> kPageLoadSwitches = {
    // A page left is not kept alive for the back button: a run leaves a page with every row, and
    // keeping each one alive slows the next load and costs the browser CPU.
    "--disable-back-forward-cache",
    // A run's window that another window covers, or whose tab is not in front, loads at full
    // speed: without these the browser slows such a window's timers and drawing.
    "--disable-renderer-backgrounding",
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    // The features below, in the one switch the browser reads (of several, only the last counts).
    "--disable-features=AutofillServerCommunication,Translate,WebUIOmniboxPopup,WebUIOmniboxAimPopup",
};

// What that switch turns off:
// - AutofillServerCommunication: no page's forms are sent to the autofill server. It is asked
//   about the advanced search page's form and the sold result pages' (not the listing's: an
//   action under /search/ reads as a search form), once a row, always at the same address.
//   Where it cannot be reached, those queries stay open and count against the browser's limit
//   of requests open at once, which the window's loads share: after some 2,000 sold rows the
//   window's loads failed with ERR_INSUFFICIENT_RESOURCES, now and then at first, then mostly.
// - Translate: the browser's own offer to translate every Japanese page, in this profile only;
//   it changes nothing of a page.
// - WebUIOmniboxPopup, WebUIOmniboxAimPopup: the address bar's suggestions are drawn by the
//   browser's own views, as they long were, not by two web pages kept loaded for them in a
//   renderer of their own. That renderer took 43 MiB at the start and grew with every page that
//   the windows showed, to 65 MiB after 20,000 rows.

}  // namespace pelmora::cdp
