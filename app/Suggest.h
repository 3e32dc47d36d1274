#ifndef APP_SUGGEST_H
#define APP_SUGGEST_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The names among `candidates` nearest to `given`, for "did you mean": the
/// ones equal to it under Unicode full case folding if there are any; else
/// those within a small edit distance of it (insertions, deletions,
/// substitutions and swaps of neighbouring characters, counted on the
/// case-folded code points; at most a third of `given`'s length, and at
/// least one), nearest first, ties in the candidates' order. At most `limit`
/// names, each once. Text is UTF-8.
std::vector<std::string> SuggestNames(std::string_view given,
                                      std::span<const std::string> candidates, size_t limit = 3);

/// "did you mean A?", "did you mean A or B?", "did you mean A, B or C?";
/// empty when there is nothing to suggest.
std::string DidYouMean(std::span<const std::string> suggestions);

#endif
