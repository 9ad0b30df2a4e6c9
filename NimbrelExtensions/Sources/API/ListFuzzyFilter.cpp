/*
 * Matches filter terms against item texts as ordered subsequences and ranks the items by score.
 * Terms and texts go through the same folding into code points, so comparing them is plain
 * equality. `ListFuzzyFilter` folds all fields into one buffer when constructed; `filter` then
 * takes the best field for each term and adds up the scores. Each call leaves its matches behind
 * as possible candidates for the next, so calls depend on their order for speed but not for their
 * result.
 */
#include "API/ListFuzzyFilter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <numeric>

namespace nimbrel {
namespace {

// Score parts; only their proportions matter.
constexpr int kMatchScore = 16;
constexpr int kWordStartBonus = 8;
constexpr int kAdjacentBonus = 6;
// The first skipped character of a gap costs 3 and each further one 1, so one gap of three costs 5
// but three gaps of one cost 9.
constexpr int kGapStartPenalty = 3;
constexpr int kGapExtensionPenalty = 1;
// Added once per term: a subtitle match has to score more than 10 points higher to win over a
// title match.
constexpr int kTitleBonus = 10;
constexpr int kKeywordBonus = 4;

// Appends the case-folded code points of `text` (UTF-8; a byte that is not
// becomes U+FFFD).
void appendFolded(std::u32string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t index = 0;
  while (index < length) {
    if (bytes[index] < 0x80) {
      const char32_t ascii = bytes[index++];
      out.push_back(ascii >= 'A' && ascii <= 'Z' ? ascii + ('a' - 'A') : ascii);
      continue;
    }
    UChar32 codePoint = 0;
    // Moves `index` past the sequence and gives a negative code point when the bytes are
    // ill-formed.
    U8_NEXT(bytes, index, length, codePoint);
    if (codePoint < 0) codePoint = 0xFFFD;
    // Simple folding maps one code point to one, so positions in the folded text still fit the
    // original. Full folding would turn "ß" into "ss" and shift everything after it.
    out.push_back(static_cast<char32_t>(u_foldCase(codePoint, U_FOLD_CASE_DEFAULT)));
  }
}

bool isWordCharacter(char32_t character) {
  if (character < 0x80) {
    return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') ||
           (character >= 'A' && character <= 'Z');
  }
  return u_isalnum(static_cast<UChar32>(character)) != 0;
}

bool isBlank(char32_t character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// `term` against `text`, both folded: the shortest window that ends where
// the first complete match ends, scored with its characters taken as early
// as possible.
std::optional<FuzzyMatch> matchFolded(std::u32string_view term, std::u32string_view text,
                                      bool wantPositions) {
  if (term.empty()) return FuzzyMatch{};
  std::size_t termIndex = 0;
  std::size_t end = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != term[termIndex]) continue;
    if (++termIndex == term.size()) {
      end = index;
      break;
    }
  }
  if (termIndex < term.size()) return std::nullopt;

  // Walks back from `end`, matching the term in reverse, to find the latest possible start. For
  // "ab" in "axab" the first pass ends at 3, and this one moves the start from 0 to 2.
  std::size_t start = end;
  termIndex = term.size() - 1;
  // The test comes before the decrement, so the body sees `end` down to 0 and the unsigned index
  // never wraps inside it.
  for (std::size_t index = end + 1; index-- > 0;) {
    if (text[index] != term[termIndex]) continue;
    if (termIndex == 0) {
      start = index;
      break;
    }
    --termIndex;
  }

  FuzzyMatch match;
  termIndex = 0;
  bool inGap = false;
  std::size_t previous = start;
  // Worked scores for "ab": in "ab" the letters give 32 and 22, together 54; in "a-b" they give 32
  // and 24 with 3 off for the gap, together 53.
  for (std::size_t index = start; index <= end && termIndex < term.size(); ++index) {
    if (text[index] != term[termIndex]) {
      match.score -= inGap ? kGapExtensionPenalty : kGapStartPenalty;
      inGap = true;
      continue;
    }
    int bonus = index == 0 || !isWordCharacter(text[index - 1]) ? kWordStartBonus : 0;
    // The bonuses do not add up: an adjacent character that also starts a word gets the larger
    // one. The first character's bonus then counts double.
    if (termIndex > 0 && previous + 1 == index) bonus = std::max(bonus, kAdjacentBonus);
    if (termIndex == 0) bonus *= 2;
    match.score += kMatchScore + bonus;
    if (wantPositions) match.positions.push_back(static_cast<std::uint32_t>(index));
    previous = index;
    inGap = false;
    ++termIndex;
  }
  return match;
}

std::vector<std::u32string> foldedTerms(std::string_view text) {
  std::u32string folded;
  appendFolded(folded, text);
  std::vector<std::u32string> terms;
  std::size_t index = 0;
  while (index < folded.size()) {
    while (index < folded.size() && isBlank(folded[index])) ++index;
    const std::size_t begin = index;
    while (index < folded.size() && !isBlank(folded[index])) ++index;
    // Runs of blanks yield no empty terms: "  New  tab " gives "new" and "tab".
    if (index > begin) terms.emplace_back(folded.substr(begin, index - begin));
  }
  return terms;
}

}  // namespace

std::optional<FuzzyMatch> fuzzyMatch(std::string_view term, std::string_view text) {
  std::u32string foldedTerm;
  std::u32string foldedText;
  appendFolded(foldedTerm, term);
  appendFolded(foldedText, text);
  // A space in `term` is a character to be matched here, not a separator as in `filter`.
  return matchFolded(foldedTerm, foldedText, true);
}

ListFuzzyFilter::ListFuzzyFilter(const std::vector<ListItem>& items) {
  fields_.reserve(items.size() * kFieldsPerItem);
  // Records whatever `appendText` adds to `folded_` as the next field, so the calls below must
  // keep the order title, subtitle, keywords. Offsets stay valid when the buffer reallocates,
  // which views would not.
  const auto add = [this](auto&& appendText) {
    const auto begin = static_cast<std::uint32_t>(folded_.size());
    appendText();
    fields_.push_back({begin, static_cast<std::uint32_t>(folded_.size() - begin)});
  };
  for (const ListItem& item : items) {
    add([&] { appendFolded(folded_, item.title); });
    add([&] { appendFolded(folded_, item.subtitle); });
    add([&] {
      for (std::size_t index = 0; index < item.keywords.size(); ++index) {
        // The space makes each keyword begin at a word start for scoring; one term may still match
        // across two keywords.
        if (index > 0) folded_.push_back(U' ');
        appendFolded(folded_, item.keywords[index]);
      }
    });
  }
}

std::u32string_view ListFuzzyFilter::field(std::size_t item, std::size_t which) const {
  const Span& span = fields_[item * kFieldsPerItem + which];
  return std::u32string_view(folded_).substr(span.begin, span.length);
}

std::vector<ItemMatch> ListFuzzyFilter::filter(std::string_view text) {
  const std::vector<std::u32string> terms = foldedTerms(text);
  std::vector<std::size_t> candidates;
  // After "ne", the text "new" looks only at the last matches; going back to "ne" starts again
  // from every item.
  if (hasLast_ && text.starts_with(lastText_)) {
    // Every match of a longer text is a match of the text it extends.
    candidates = std::move(lastMatches_);
  } else {
    candidates.resize(itemCount());
    std::iota(candidates.begin(), candidates.end(), std::size_t{0});
  }

  std::vector<ItemMatch> matches;
  matches.reserve(terms.empty() ? candidates.size() : 0);
  for (const std::size_t item : candidates) {
    ItemMatch result;
    result.index = item;
    bool matched = true;
    for (const std::u32string& term : terms) {
      // The best field for this term; title and subtitle positions are kept
      // for highlighting, keywords are never shown.
      static constexpr int kFieldBonus[kFieldsPerItem] = {kTitleBonus, 0, kKeywordBonus};
      std::optional<int> best;
      std::size_t bestField = 0;
      for (std::size_t which = 0; which < kFieldsPerItem; ++which) {
        auto match = matchFolded(term, field(item, which), false);
        if (!match) continue;
        const int score = match->score + kFieldBonus[which];
        // The strict comparison leaves a tie with the earlier field, so the title wins over the
        // subtitle and the subtitle over the keywords.
        if (!best || score > *best) {
          best = score;
          bestField = which;
        }
      }
      if (!best) {
        matched = false;
        break;
      }
      result.score += *best;
      if (bestField == 2) continue;
      // Positions are built only for the winning field. This second match cannot come back empty,
      // because the same term and field matched above.
      auto positioned = matchFolded(term, field(item, bestField), true);
      auto& positions = bestField == 0 ? result.titlePositions : result.subtitlePositions;
      positions.insert(positions.end(), positioned->positions.begin(), positioned->positions.end());
    }
    if (matched) matches.push_back(std::move(result));
  }

  lastText_ = std::string(text);
  // Filled before the sort by score, so the next call's candidates are still in list order, which
  // the stable sort needs to break ties. Clearing also resets the vector after the move above.
  lastMatches_.clear();
  lastMatches_.reserve(matches.size());
  for (const ItemMatch& match : matches) lastMatches_.push_back(match.index);
  // Later terms may repeat earlier positions; highlighting wants each once, in order.
  for (ItemMatch& match : matches) {
    for (auto* positions : {&match.titlePositions, &match.subtitlePositions}) {
      std::sort(positions->begin(), positions->end());
      positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
    }
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const ItemMatch& a, const ItemMatch& b) { return a.score > b.score; });
  // Without this flag the first call would find an empty `lastText_`, which every text starts
  // with, and so take an empty candidate list.
  hasLast_ = true;
  return matches;
}

}  // namespace nimbrel
