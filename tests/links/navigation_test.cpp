// How the waits follow a search's or a load's navigation, step by step, without a browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/cdp/waits.h"

namespace pelmora::cdp {
namespace {


// A request carries a reason but no loader, because no document is named at this point. The
// follower can only tie it to a document through a later Started or Committed step.
NavigationStep Requested(const char* reason, const std::string& url) {
  return NavigationStep(NavigationStep::Kind::Requested, url, {}, reason);
}
// The type separates navigations that share an address. Most rows keep the default for a new
// document, while others pass sameDocument, reload or historyDifferentDocument to see that the
// follower treats them differently.
NavigationStep Started(const std::string& url, const char* loader,
                       const char* type = "differentDocument") {
  return NavigationStep(NavigationStep::Kind::Started, url, loader, {}, type);
}
// The loader comes first here and the address second, the reverse of Started. With two string
// literals a swap would still compile, so check the order when adding rows.
NavigationStep Committed(const char* loader, const std::string& url) {
  return NavigationStep(NavigationStep::Kind::Committed, url, loader);
}
NavigationStep Loaded(const char* loader) {
  return NavigationStep(NavigationStep::Kind::Loaded, {}, loader);
}
// A stop names neither loader nor address, so what it means has to follow from the steps taken
// before it.
NavigationStep Stopped() { return NavigationStep(NavigationStep::Kind::Stopped); }

// Steps a follower takes, and what it makes of them.
struct FollowerCase {
  const char* name;
  std::vector<NavigationStep> steps;
  // Checked once, after the last step; the states passed through on the way are not compared.
  NavigationFollower::State state;
  const char* loader;  // the document to wait for, when Ours
};

// N is deduced from the array, so a new row is run without changing a count. The loader is
// compared only for Ours, which is why the other rows can leave it empty.
template <size_t N>
void ExpectOutcomes(const NavigationFollower& fresh, const FollowerCase (&cases)[N]) {
  for (const FollowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy, so steps taken in one row cannot colour the next.
    NavigationFollower navigation = fresh;
    for (const NavigationStep& step : c.steps) navigation.Take(step);
    EXPECT_EQ(navigation.state(), c.state);
    if (c.state == NavigationFollower::State::Ours) {
      EXPECT_EQ(navigation.loaderId(), c.loader);
    }
  }
}

TEST(SearchNavigation, TellsTheSearchsDocumentFromThePagesOwnNavigations) {
  using State = NavigationFollower::State;
  // The search for "b" is sent from the result page of "a", document L0.
  const std::string search = "http://site/search/search?p=b";
  // The keyword here is a, not b, so this address can never pass for the search's own when only
  // the field is there to judge by.
  const std::string redirect = "http://site/search/search?p=a&n=1";
  // Several rows differ in a single step. A stop after Started leaves the wait Pending, but with a
  // scriptInitiated request in between it means TakenOver. A document L3 that starts after L1 has
  // committed is followed, while L2, started before that commit, is a takeover even though it
  // commits later. The row ending in #results shows that the fragment is not read as part of the
  // keyword.
  const FollowerCase cases[] = {
      {"the submission's navigation commits",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Committed("L1", search)},
       State::Ours,
       "L1"},
      {"a redirect of the old page cancels it: taken over once the frame stops",
       {Requested("formSubmissionGet", search), Started(search, "L1"),
        Requested("scriptInitiated", redirect), Stopped()},
       State::TakenOver,
       ""},
      {"the old page's redirect commits",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Started(redirect, "L2"),
        Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"a reload commits before the submission's navigation has started",
       {Requested("formSubmissionGet", search), Started(redirect, "L2", "reload"),
        Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"an older navigation of the page starts after the submission, which wins",
       {Requested("scriptInitiated", redirect), Requested("formSubmissionPost", search),
        Started(redirect, "L2"), Started(search, "L1"), Committed("L1", search)},
       State::Ours,
       "L1"},
      {"back at the page the search left",
       {Requested("formSubmissionGet", search), Committed("L0", redirect)},
       State::TakenOver,
       ""},
      {"a navigation within the old document is none of the search's",
       {Requested("formSubmissionGet", search), Started(redirect + "#top", "L0", "sameDocument"),
        Started(search, "L1"), Committed("L1", search)},
       State::Ours,
       "L1"},
      {"the frame stops with no other navigation asked for: still waiting",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Stopped()},
       State::Pending,
       ""},
      {"what the search's document goes on to by itself is followed",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Committed("L1", search),
        Started(search + "&n=1", "L3"), Committed("L3", search + "&n=1")},
       State::Ours,
       "L3"},
      {"the old page's redirect had started before the search's document came, and comes "
       "after it",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Started(redirect, "L2"),
        Committed("L1", search), Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"no word of where documents start: the address's field tells",
       {Committed("L1", "http://site/search/search?p=b&n=1")},
       State::Ours,
       "L1"},
      {"no word of where documents start, another keyword in the address",
       {Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"no word of where documents start, no field in the address",
       {Committed("L2", "http://site/other")},
       State::TakenOver,
       ""},
      {"no word of where the search started, the address's field tells",
       {Requested("formSubmissionGet", search), Committed("L1", search + "#results")},
       State::Ours,
       "L1"},
  };
  // L0 is the document the search leaves, so a commit of L0 can never count as its result. The
  // field p and the keyword b are what an address must hold when no Started step has named the
  // loader.
  ExpectOutcomes(NavigationFollower::Submission(0, "L0", "p", "b"), cases);
}

TEST(SearchNavigation, NeverTakesAPageThatTheHistoryBroughtOrThatLostTheKeyword) {
  // The search for "b" is sent from the result page of "a", document L0, which the history
  // holds; so does the page before it, of "z".
  const std::string search = "http://site/search/search?p=b";
  const std::string before = "http://site/search/search?p=a";
  // Only the start carries the history type; the Committed step after it has none. The follower
  // therefore has to remember the type by loader until the commit comes.
  const auto back = [](const std::string& url, const char* loader) {
    return Started(url, loader, "historyDifferentDocument");
  };
  // A restored page has no Started step in these rows, so the type travels on the commit itself,
  // and the loader is that of a document seen before.
  const auto restored = [](const char* loader, const std::string& url) {
    return NavigationStep(NavigationStep::Kind::Committed, url, loader, {},
                          "BackForwardCacheRestore");
  };
  // These three steps alone end in Ours with L1, so whatever a row appends to them is what decides
  // its outcome.
  const auto ours = [&] {
    return std::vector<NavigationStep>{Requested("formSubmissionGet", search),
                                       Started(search, "L1"), Committed("L1", search)};
  };
  const auto with = [&](std::vector<NavigationStep> more) {
    std::vector<NavigationStep> steps = ours();
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  struct Case {
    const char* name;
    std::vector<NavigationStep> steps;
    bool strayed;
  };
  // In the row that steps back to a copy of itself the address still holds p=b, so only the
  // history type can give it away. In the row that commits L1 at the address of a, the loader
  // matches and the keyword does not, and the keyword decides. The reload row is the counterpart:
  // a new loader L5 with the same keyword stays Ours.
  const Case cases[] = {
      {"the search's page steps back while it parses",
       with({back(before, "L4"), Committed("L4", before)}), true},
      {"... to a copy of itself: a history step all the same",
       with({back(search, "L4"), Committed("L4", search)}), true},
      {"the search's page is restored from the cache of pages left",
       with({restored("L0", before)}), true},
      {"the search's page goes on to a page without its keyword",
       with({Started("http://site/moved", "L3"), Committed("L3", "http://site/moved")}), true},
      {"... or with another keyword", with({Started(before, "L3"), Committed("L3", before)}),
       true},
      {"the submission commits at an address with another keyword",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Committed("L1", before)},
       true},
      {"the page left steps back before the search's document came",
       {Requested("formSubmissionGet", search), back(before, "L4"), Committed("L4", before)},
       true},
      {"a reload of the search's own page keeps it",
       with({Started(search, "L5", "reload"), Committed("L5", search)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto navigation = NavigationFollower::Submission(0, "L0", "p", "b");
    for (const NavigationStep& step : c.steps) navigation.Take(step);
    // One flag sets both expectations: in these rows a strayed search is also TakenOver, and one
    // that has not strayed is still Ours.
    EXPECT_EQ(navigation.state(), c.strayed ? NavigationFollower::State::TakenOver
                                            : NavigationFollower::State::Ours);
    EXPECT_EQ(navigation.strayed(), c.strayed);
  }
}

// Both passes take the same steps, and only the place of Loaded for L1 changes. The flag must
// depend on that order, not on whether a load was seen at some time.
TEST(SearchNavigation, TellsWhetherTheSearchsDocumentMovedOnOnceItHadLoaded) {
  const std::string search = "http://site/?p=b";
  for (const bool loadedFirst : {true, false}) {
    SCOPED_TRACE(loadedFirst ? "loaded, then moved on" : "moved on before its load");
    auto navigation = NavigationFollower::Submission(0, "L0", "p", "b");
    navigation.Take(Requested("formSubmissionGet", search));
    navigation.Take(Started(search, "L1"));
    navigation.Take(Committed("L1", search));
    if (loadedFirst) navigation.Take(Loaded("L1"));
    navigation.Take(Requested("scriptInitiated", search + "&n=1"));
    // L2 starts but does not commit, so in both passes the state stays Ours and the loader stays
    // L1.
    navigation.Take(Started(search + "&n=1", "L2"));
    if (!loadedFirst) navigation.Take(Loaded("L1"));
    EXPECT_EQ(navigation.state(), NavigationFollower::State::Ours);
    EXPECT_EQ(navigation.loaderId(), "L1");
    EXPECT_EQ(navigation.movedOnOnceLoaded(), loadedFirst);
  }
}

TEST(SearchNavigation, FollowsTheSearchsDocumentOnlySoFar) {
  auto navigation = NavigationFollower::Submission(0, "L0", "p", "b");
  navigation.Take(Requested("formSubmissionGet", "http://site/?p=b"));
  navigation.Take(Started("http://site/?p=b", "L1"));
  navigation.Take(Committed("L1", "http://site/?p=b"));
  int hops = 0;
  // The limit of 20 ends the loop if the follower never gives up, so the test then fails instead
  // of hanging.
  while (navigation.state() == NavigationFollower::State::Ours && hops < 20) {
    const std::string loader = "M" + std::to_string(++hops);
    // Each commit has a new loader but keeps p=b in its address, so a lost keyword cannot end the
    // chain early and only the number of hops can.
    navigation.Take(Committed(loader.c_str(), "http://site/?p=b"));
  }
  EXPECT_EQ(navigation.state(), NavigationFollower::State::TakenOver);
  EXPECT_EQ(hops, 6);  // five hops followed, the sixth is one too many
}

// The same steps under the rule of a navigate call, whose reply named loader L1: no request or
// stop of the page's own ends the wait, and its document is followed however often it moves on.
TEST(LoadNavigation, TellsTheLoadsDocumentFromThePagesOwnNavigations) {
  using State = NavigationFollower::State;
  const std::string site = "http://site/";
  const std::string form = "http://site/search/search?p=b";
  // Eight hops are more than the five a search is allowed, so this row would fail if the same
  // limit applied to a load. The last commit is M8, the loader the row expects.
  std::vector<NavigationStep> hops = {Started(site, "L1"), Committed("L1", site)};
  for (int i = 1; i <= 8; ++i) {
    const std::string loader = "M" + std::to_string(i);
    hops.push_back(Started(site + loader, loader.c_str()));
    hops.push_back(Committed(loader.c_str(), site + loader));
  }
  // The site's address has no search field, so the load's document is known by loader L1 alone. A
  // form submission that starts L2 and then stops leaves the wait Pending; it takes a commit of L2
  // to make it TakenOver, whether that comes before L1 or after it.
  const FollowerCase cases[] = {
      {"its document commits", {Started(site, "L1"), Committed("L1", site)}, State::Ours, "L1"},
      {"a document of the page's own comes first",
       {Started(site, "L1"), Started(form, "L2"), Committed("L2", form)},
       State::TakenOver,
       ""},
      {"the page's own form submission and a stop before it comes: still waiting",
       {Requested("formSubmissionGet", form), Started(form, "L2"), Stopped()},
       State::Pending,
       ""},
      {"the same, then its document commits",
       {Requested("formSubmissionGet", form), Started(form, "L2"), Stopped(), Started(site, "L1"),
        Committed("L1", site)},
       State::Ours,
       "L1"},
      {"a navigation within the old document is none of the page's own documents",
       {Started(site + "#top", "L0", "sameDocument"), Started(site, "L1"), Committed("L1", site)},
       State::Ours,
       "L1"},
      {"what its document goes on to by itself is followed, more often than a search's",
       hops,
       State::Ours,
       "M8"},
      {"a navigation of the page's own had started before its document came, and comes after it",
       {Started(form, "L2"), Started(site, "L1"), Committed("L1", site), Committed("L2", form)},
       State::TakenOver,
       ""},
  };
  // The loader given here is the document to wait for, whereas Submission is given the one being
  // left. Mixing them up would turn the expected outcomes around.
  ExpectOutcomes(NavigationFollower::Navigate(0, "L1"), cases);
}


}  // namespace
}  // namespace pelmora::cdp
