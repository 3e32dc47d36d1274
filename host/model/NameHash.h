#ifndef HOST_MODEL_NAMEHASH_H
#define HOST_MODEL_NAMEHASH_H

// Hashes and comparisons of names over their code points, so that a name
// read as UTF-8 from a file is looked up without first being widened to the
// UTF-16 the model keeps.

#include <cstdint>
#include <optional>
#include <string_view>

/// The hash of `name`'s code points; an unpaired surrogate counts as its own
/// code unit.
uint32_t HashName(std::u16string_view name);
/// The hash HashName gives the same name in UTF-16; none when `name` is not
/// well-formed UTF-8 (overlong forms, surrogates and values beyond Unicode
/// included).
std::optional<uint32_t> HashNameUtf8(std::string_view name);
/// Whether `name` and well-formed UTF-8 `utf8` spell the same code points.
bool SameName(std::u16string_view name, std::string_view utf8);

#endif
