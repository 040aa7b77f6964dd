#include "scrape/current.h"

#include <algorithm>
#include <vector>

#include "scrape/embedded.h"
#include "scrape/markup.h"
#include "scrape/readers.h"
#include "scrape/scan.h"

namespace pelmora {

namespace {

using markup::Element;
using markup::Scanner;
using markup::Token;
using markup::TokenKind;

constexpr char16_t kCountUnit = u'件';
constexpr char16_t kYenUnit = u'円';

struct PriceBlock {
  bool hasLabel = false;
  std::u16string label;                 // the label element's text, trimmed
  std::optional<std::u16string> value;  // the value element's text
};

struct ListingScan {
  std::optional<Element> currentTab;
  bool emptyNotice = false;        // the layout's own no-results element
  std::vector<PriceBlock> blocks;  // in document order, up to the first 即決 after the first 現在
};

// Whether a start tag hides its element by its own markup: the hidden attribute, or an inline
// style whose display is none. (What a style sheet hides cannot be told from the markup.)
bool HiddenByMarkup(const Token& tag) {
  if (tag.attributes.empty()) return false;
  if (markup::Attribute(tag, u"hidden")) return true;
  const std::optional<std::u16string_view> style = markup::Attribute(tag, u"style");
  if (!style) return false;
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  const auto is = [&](std::u16string_view text, std::u16string_view lowerWord) {
    if (text.size() < lowerWord.size()) return false;
    for (size_t i = 0; i < lowerWord.size(); ++i) {
      if (lower(text[i]) != lowerWord[i]) return false;
    }
    return text.size() == lowerWord.size() || text[lowerWord.size()] == u' ' ||
           text[lowerWord.size()] == u'!';
  };
  size_t at = 0;
  while (at <= style->size()) {
    const size_t end = std::min(style->find(u';', at), style->size());
    const std::u16string_view declaration = style->substr(at, end - at);
    const size_t colon = declaration.find(u':');
    if (colon != std::u16string_view::npos &&
        is(markup::Trim(declaration.substr(0, colon)), u"display") &&
        is(markup::Trim(declaration.substr(colon + 1)), u"none")) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The tokens of the page that a person is shown, in document order: a scanner that passes over
// the whole element of a start tag that hides it (one never closed hides only its tag).
class ShownTokens {
 public:
  explicit ShownTokens(std::u16string_view page) : page_(page), scanner_(page) {}
  bool Next(Token& token) {
    while (scanner_.Next(token)) {
      if (token.kind != TokenKind::StartTag || !HiddenByMarkup(token)) return true;
      if (const std::optional<Element> hidden = markup::ElementOf(page_, token)) {
        scanner_ = Scanner(page_, hidden->end);
      }
    }
    return false;
  }

 private:
  std::u16string_view page_;
  Scanner scanner_;
};

ListingScan ScanListing(std::u16string_view page) {
  using namespace markers;
  ListingScan scan;
  ShownTokens scanner(page);
  Token tag;
  bool currentPriceSeen = false, buyNowSeen = false;
  while (!(scan.currentTab && buyNowSeen) && scanner.Next(tag)) {
    if (tag.kind != TokenKind::StartTag) continue;
    const std::optional<std::u16string_view> classes = markup::Attribute(tag, u"class");
    if (!classes) continue;
    // Only the first current tab counts, even when it is never closed.
    if (!scan.currentTab && markup::ClassListHas(*classes, kCurrentTab)) {
      scan.currentTab = markup::ElementOf(page, tag);
    }
    if (markup::ClassListHas(*classes, kEmptyNotice)) scan.emptyNotice = true;
    if (!markup::ClassListHas(*classes, kPriceBlock)) continue;
    const std::optional<Element> block = markup::ElementOf(page, tag);
    if (!block) continue;
    PriceBlock b;
    if (const auto label =
            markup::FindByClass(page, block->contentBegin, block->contentEnd, kPriceLabel)) {
      b.hasLabel = true;
      b.label = markup::Trim(markup::TextOf(page, *label));
    }
    if (const auto value =
            markup::FindByClass(page, block->contentBegin, block->contentEnd, kPriceValue)) {
      b.value = markup::TextOf(page, *value);
    }
    if (b.label == kCurrentPrice) {
      currentPriceSeen = true;
    } else if (currentPriceSeen && b.label == kBuyNow) {
      buyNowSeen = true;
    }
    scan.blocks.push_back(std::move(b));
  }
  return scan;
}

using markers::kSignClasses;
using markers::kSignClassPrefixes;
using markers::kSignIds;

bool IsSignClass(std::u16string_view name) {
  for (std::u16string_view sign : kSignClasses) {
    if (name == sign) return true;
  }
  for (std::u16string_view prefix : kSignClassPrefixes) {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

bool HasSignClass(std::u16string_view classes) {
  size_t at = 0;
  while (at < classes.size()) {
    const size_t end = std::min(classes.find_first_of(u" \t\n\r\f", at), classes.size());
    if (IsSignClass(classes.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

// Whether a start tag that is shown (not inside noscript or template) carries a sign. A name
// in a script, a comment or plain text is none.
bool BearsCurrentLayout(std::u16string_view page) {
  // Most pages of the original layout mention none of the names: no scan for them. (Their tabs
  // carry Tab__item, so the tab's names are looked for whole.)
  const auto mentioned = [page](std::u16string_view name) {
    return FindUnits(page, name) != std::u16string_view::npos;
  };
  if (std::none_of(std::begin(kSignClasses), std::end(kSignClasses), mentioned) &&
      std::none_of(std::begin(kSignClassPrefixes), std::end(kSignClassPrefixes), mentioned) &&
      std::none_of(std::begin(kSignIds), std::end(kSignIds), mentioned)) {
    return false;
  }
  Scanner scanner(page);
  Token tag;
  while (scanner.Next(tag)) {
    if (tag.kind != TokenKind::StartTag) continue;
    if (const auto classes = markup::Attribute(tag, u"class"); classes && HasSignClass(*classes)) {
      return true;
    }
    const std::optional<std::u16string_view> id = markup::Attribute(tag, u"id");
    if (id && std::find(std::begin(kSignIds), std::end(kSignIds), *id) != std::end(kSignIds)) {
      return true;
    }
  }
  return false;
}

ListingFigures NoListings() {
  return {CellValue::Number(0), CellValue::Number(0), CellValue::Number(0)};
}

SoldFigures NoSales() {
  return {true, CellValue::Number(0), CellValue::Number(0), CellValue::Number(0)};
}

std::u16string PriceOf(const PriceBlock& block) {
  if (block.value) {
    if (std::optional<std::u16string> digits = markup::FigureBefore(*block.value, kYenUnit)) {
      return *digits;
    }
  }
  throw MarkerMissing(markers::kPriceValue);
}

bool IsZero(std::u16string_view digits) {
  return std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c == u'0'; });
}

// The scanner's next token that is not blank text, a comment or an end tag.
std::optional<Token> NextStartOrText(Scanner& scanner, std::u16string_view page) {
  Token token;
  while (scanner.Next(token)) {
    if (token.kind == TokenKind::Comment || token.kind == TokenKind::EndTag) continue;
    if (token.kind == TokenKind::Text &&
        markup::Trim(page.substr(token.begin, token.end - token.begin)).empty()) {
      continue;
    }
    return token;
  }
  return std::nullopt;
}

// The dd that follows the dt whose text is `label`, within the block; its price.
std::optional<std::u16string> MarketPrice(std::u16string_view page, const Element& block,
                                          std::u16string_view label) {
  Scanner scanner(page, block.contentBegin);
  Token tag;
  while (scanner.Next(tag) && tag.begin < block.contentEnd) {
    if (tag.kind != TokenKind::StartTag || !markup::NameIs(tag, u"dt")) continue;
    const std::optional<Element> term = markup::ElementOf(page, tag);
    if (!term || markup::Trim(markup::TextOf(page, *term)) != label) continue;
    Scanner after(page, term->end);
    const std::optional<Token> next = NextStartOrText(after, page);
    if (!next || next->kind != TokenKind::StartTag || !markup::NameIs(*next, u"dd")) {
      return std::nullopt;
    }
    const std::optional<Element> value = markup::ElementOf(page, *next);
    if (!value || value->end > block.contentEnd) return std::nullopt;
    return markup::FigureBefore(markup::TextOf(page, *value), kYenUnit);
  }
  return std::nullopt;
}

// The figure of the first text after `from`, which must read "833件" or "833" then "件"; the
// two may stand in different elements and be split by comments.
std::optional<std::u16string> CountAfter(std::u16string_view page, size_t from) {
  Scanner scanner(page, from);
  std::u16string run, figure;
  bool haveFigure = false;
  Token token;
  bool more = true;
  while (more) {
    more = scanner.Next(token);
    if (more && (token.kind == TokenKind::Text || token.kind == TokenKind::Comment)) {
      if (token.kind == TokenKind::Text) {
        markup::AppendShownText(run, page.substr(token.begin, token.end - token.begin));
      }
      continue;
    }
    // A tag, raw text or the end closes the run of text.
    if (markup::Trim(run).empty()) {
      run.clear();
      continue;
    }
    const size_t unit = run.find(kCountUnit);
    if (unit != std::u16string::npos) {
      const std::u16string_view before = markup::Trim(std::u16string_view(run).substr(0, unit));
      if (!before.empty()) return haveFigure ? std::nullopt : markup::FigureOf(before);
      return haveFigure ? markup::FigureOf(figure) : std::nullopt;
    }
    if (haveFigure) return std::nullopt;
    figure = run;
    haveFigure = true;
    run.clear();
  }
  return std::nullopt;
}

}  // namespace

PageLayout ListingLayoutOf(std::u16string_view page) {
  return BearsCurrentLayout(page) ? PageLayout::Current : PageLayout::Original;
}

PageLayout SoldLayoutOf(std::u16string_view page) { return ListingLayoutOf(page); }

std::optional<ListingFigures> ReadCurrentListingPage(std::u16string_view page) {
  using namespace markers;
  if (!BearsCurrentLayout(page)) return std::nullopt;
  const ListingScan scan = ScanListing(page);

  // The count of the tab being shown, never another tab's; a count of 0 is the page's own word
  // for no results, and so is its no-results element where the tab states no count.
  // A tab that states a count is read from it alone: one that cannot be taken ("1.2万件") ends
  // the row, whatever no-results element stands beside it.
  std::optional<std::u16string> count;
  bool countStated = false;
  if (scan.currentTab) {
    const Element& tab = *scan.currentTab;
    if (const auto text = markup::FindByClass(page, tab.contentBegin, tab.contentEnd, kTabCount)) {
      const std::u16string shown = markup::TextOf(page, *text);
      countStated = !markup::Trim(shown).empty();
      count = markup::FigureBefore(shown, kCountUnit);
    }
  }
  if (!count) {
    if (scan.emptyNotice && !countStated) return NoListings();
    throw MarkerMissing(scan.currentTab ? kTabCount : kCurrentTab);
  }
  if (IsZero(*count)) return NoListings();

  if (scan.blocks.empty()) throw MarkerMissing(kPriceBlock);
  const auto labelled = [](const PriceBlock& b) { return b.hasLabel; };
  if (std::none_of(scan.blocks.begin(), scan.blocks.end(), labelled)) {
    throw MarkerMissing(kPriceLabel);
  }
  const auto isCurrentPrice = [](const PriceBlock& b) { return b.label == kCurrentPrice; };
  const auto price = std::find_if(scan.blocks.begin(), scan.blocks.end(), isCurrentPrice);
  if (price == scan.blocks.end()) throw MarkerMissing(kCurrentPrice);
  ListingFigures figures{CellValue::Text(std::move(*count)), CellValue::Text(PriceOf(*price)),
                         CellValue::Number(0)};
  // The first buy-it-now price after the first current price, whichever item it belongs to.
  const auto buyNow = std::find_if(price + 1, scan.blocks.end(),
                                   [](const PriceBlock& b) { return b.label == kBuyNow; });
  if (buyNow != scan.blocks.end()) figures.buyNow = CellValue::Text(PriceOf(*buyNow));
  return figures;
}

namespace {

// The statistics of the embedded page data; when the page embeds none, the data's name is
// what is missing.
SearchStatistics StatisticsOf(std::u16string_view page) {
  if (const std::optional<std::u16string_view> data = EmbeddedPageData(page)) {
    return FindSearchStatistics(*data);
  }
  SearchStatistics none;
  none.missing = markers::kPageData;
  return none;
}

// Whether the data names a total, in a search result or not (then its statistics are missing).
bool NamesTotal(const SearchStatistics& stats) {
  return stats.found || std::u16string_view(stats.missing) == markers::kStatistics;
}

// The closed search's own no-results element.
bool HasSearchError(std::u16string_view page) {
  if (FindUnits(page, markers::kSearchError) == std::u16string_view::npos) return false;
  Scanner scanner(page);
  Token tag;
  while (scanner.Next(tag)) {
    if (tag.kind == TokenKind::StartTag && markup::Attribute(tag, u"id") == markers::kSearchError) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The figures come from the embedded page data when it states them, else from the market
// block. The data is the sturdier source: it names each figure by its key, holds it as a plain
// number (no separators, no comments splitting it from 円) and states the count in the same
// object as the prices, while the block is told only by its wording and position and is drawn
// from that same data. When both are there and disagree, the data wins; the block is not read.
// All figures of one read come from one source. No results: the data's total of 0, or the
// page's no-results element where neither source states figures and the data names no total
// (which, read or not, is the page's count).
std::optional<SoldPageReading> ReadCurrentSoldReading(std::u16string_view page) {
  using namespace markers;
  if (!BearsCurrentLayout(page)) return std::nullopt;
  const SearchStatistics stats = StatisticsOf(page);
  if (stats.found && stats.total && IsZero(*stats.total)) return SoldPageReading{NoSales(), {}};
  // ReadCurrentSoldHighest's order: the data's highest price, else the market block's.
  const std::optional<std::u16string> dataHighest =
      stats.found ? stats.maxPrice : std::optional<std::u16string>();
  if (stats.found && stats.total && stats.minPrice && stats.avgPrice) {
    return SoldPageReading{SoldFigures{false, CellValue::Text(*stats.total),
                                       CellValue::Text(*stats.minPrice),
                                       CellValue::Text(*stats.avgPrice)},
                           dataHighest};
  }
  const MarketFigures market = ReadMarketBlock(page);
  if (market.count && market.lowest && market.average) {
    return SoldPageReading{SoldFigures{false, CellValue::Text(*market.count),
                                       CellValue::Text(*market.lowest),
                                       CellValue::Text(*market.average)},
                           dataHighest ? dataHighest : market.highest};
  }
  // Data that names a total states a count, readable or not: then only its 0 says none.
  if (HasSearchError(page) && !NamesTotal(stats)) return SoldPageReading{NoSales(), {}};
  throw MarkerMissing(!stats.found      ? stats.missing
                      : !stats.total    ? kTotal
                      : !stats.minPrice ? kMinPrice
                                        : kAvgPrice);
}

std::optional<SoldFigures> ReadCurrentSoldPage(std::u16string_view page) {
  std::optional<SoldPageReading> reading = ReadCurrentSoldReading(page);
  if (!reading) return std::nullopt;
  return std::move(reading->figures);
}

bool BearsCurrentResults(std::u16string_view page) {
  using namespace markers;
  if (!BearsCurrentLayout(page)) return false;
  constexpr std::u16string_view kResultClasses[] = {kCurrentTab, kTabCount, kItemList, kPriceBlock,
                                                    kEmptyNotice};
  ShownTokens tokens(page);
  Token token;
  while (tokens.Next(token)) {
    if (token.kind == TokenKind::Text) {
      if (page.substr(token.begin, token.end - token.begin).find(kMarketHeading) !=
          std::u16string_view::npos) {
        return true;
      }
      continue;
    }
    if (token.kind != TokenKind::StartTag) continue;
    if (const auto classes = markup::Attribute(token, u"class")) {
      for (std::u16string_view name : kResultClasses) {
        if (markup::ClassListHas(*classes, name)) return true;
      }
    }
    if (markup::Attribute(token, u"id") == kSearchError) return true;
  }
  // The data that every page of the frame embeds holds a search result only on a result page.
  const std::optional<std::u16string_view> data = EmbeddedPageData(page);
  if (!data) return false;
  return NamesTotal(FindSearchStatistics(*data));
}

std::optional<std::u16string> ReadCurrentSoldHighest(std::u16string_view page) {
  if (!BearsCurrentLayout(page)) return std::nullopt;
  SearchStatistics stats = StatisticsOf(page);
  if (stats.found && stats.maxPrice) return std::move(*stats.maxPrice);
  MarketFigures market = ReadMarketBlock(page);
  if (market.highest) return std::move(*market.highest);
  throw MarkerMissing(stats.found ? markers::kMaxPrice : stats.missing);
}

MarketFigures ReadMarketBlock(std::u16string_view page) {
  MarketFigures figures;
  Scanner scanner(page);
  Token token;
  bool heading = false;
  while (!heading && scanner.Next(token)) {
    heading = token.kind == TokenKind::Text &&
              page.substr(token.begin, token.end - token.begin).find(markers::kMarketHeading) !=
                  std::u16string_view::npos;
  }
  if (!heading) return figures;
  const std::optional<Token> open = NextStartOrText(scanner, page);
  if (!open || open->kind != TokenKind::StartTag) return figures;
  const std::optional<Element> block = markup::ElementOf(page, *open);
  if (!block) return figures;
  figures.lowest = MarketPrice(page, *block, markers::kLowest);
  figures.average = MarketPrice(page, *block, markers::kAverage);
  figures.highest = MarketPrice(page, *block, markers::kHighest);
  figures.count = CountAfter(page, block->end);
  return figures;
}

}  // namespace pelmora
