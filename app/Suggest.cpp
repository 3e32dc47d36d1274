/*
 * Picks the names closest to a mistyped one and words them as a question. SuggestNames folds the
 * case of the given name and of each candidate, measures their edit distance with Distance under a
 * limit drawn from the given name's length, then sorts, removes repeats and cuts the list;
 * DidYouMean joins what is left.
 */
#include "app/Suggest.h"

#include "platform/CString.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace {

// The code points of `text` after Unicode full case folding.
std::u32string Folded(std::string_view text) {
  const CString wide = CString::FromUtf8(text);
  // Full folding can make up to three UTF-16 units of one, and one more leaves room for the
  // terminator: "Straße" has 6 units, gets 19 and comes out as "strasse" with 7.
  std::u16string folded(static_cast<size_t>(wide.GetLength()) * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.GetString(),
                    wide.GetLength(), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status))
    folded.assign(wide.View());
  else
    folded.resize(static_cast<size_t>(length));
  std::u32string points;
  for (int32_t i = 0; i < static_cast<int32_t>(folded.size());) {
    UChar32 c;
    U16_NEXT(folded.data(), i, static_cast<int32_t>(folded.size()), c);
    points.push_back(static_cast<char32_t>(c));
  }
  return points;
}

// The edit distance of a and b with swaps of neighbours (optimal string
// alignment), or max + 1 once it is sure to exceed max.
size_t Distance(const std::u32string& a, const std::u32string& b, size_t max) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > max)
    return max + 1;
  std::vector<size_t> before(m + 1), previous(m + 1), row(m + 1);
  for (size_t j = 0; j <= m; ++j)
    previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      // Neighbours swapped: for "ab" and "ba", i = j = 2 reads before[0] = 0 and gives 1, where
      // two substitutions would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
      best = std::min(best, row[j]);
    }
    // No later row can get back under the limit: even a swap that jumps this row costs no less
    // than this row's smallest value.
    if (best > max)
      return max + 1;
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[m];
}

} // namespace

std::vector<std::string> SuggestNames(std::string_view given,
                                      std::span<const std::string> candidates, size_t limit) {
  const std::u32string folded = Folded(given);
  // 7 code points allow 2 edits, fewer than 6 allow 1.
  const size_t max = std::max<size_t>(1, folded.size() / 3);
  struct Near {
    size_t m_distance;
    size_t m_index;
  };
  std::vector<Near> near;
  bool sameCase = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const size_t d = Distance(folded, Folded(candidates[i]), max);
    if (d > max)
      continue;
    sameCase = sameCase || d == 0;
    near.push_back({d, i});
  }
  if (sameCase)
    std::erase_if(near, [](const Near& n) { return n.m_distance != 0; });
  std::stable_sort(near.begin(), near.end(),
                   [](const Near& a, const Near& b) { return a.m_distance < b.m_distance; });
  std::vector<std::string> names;
  // Repeats are dropped here, so they do not use up the limit; a limit of 0 gives nothing.
  for (const Near& n : near) {
    if (names.size() == limit)
      break;
    if (std::find(names.begin(), names.end(), candidates[n.m_index]) == names.end())
      names.push_back(candidates[n.m_index]);
  }
  return names;
}

std::string DidYouMean(std::span<const std::string> suggestions) {
  if (suggestions.empty())
    return {};
  std::string text = "did you mean ";
  for (size_t i = 0; i < suggestions.size(); ++i) {
    if (i > 0)
      text += i + 1 == suggestions.size() ? " or " : ", ";
    text += suggestions[i];
  }
  return text + "?";
}
