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
};

}  // namespace pelmora::cdp
