/*
 * Compares and converts strings with ICU. Matching folds case only when the two strings differ;
 * conversion hands UTF-8 text to CString and sends other code pages through an ICU converter
 * looked up by number. A null text becomes an empty string, while an unknown code page throws
 * std::invalid_argument.
 */
#include "host/logic/BaseStringUtil.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace {

constexpr unsigned kUtf8CodePage = 65001;

} // namespace

bool BaseStringUtil::IsCaseInsensitiveMatch(const CString& a, const CString& b) {
  if (a.View() == b.View())
    return true;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t order = u_strCaseCompare(a.GetString(), a.GetLength(), b.GetString(), b.GetLength(),
                                         U_FOLD_CASE_DEFAULT, &status);
  // An ICU error counts as no match.
  return U_SUCCESS(status) && order == 0;
}

CString BaseStringUtil::StringFrom(const char* text, unsigned codePage) {
  if (!text)
    return CString();
  if (codePage == kUtf8CodePage)
    return CString::FromUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  // Code pages go by their registered "cp" aliases.
  const std::string name = "cp" + std::to_string(codePage);
  // The deleter closes the converter on the throwing paths below as well.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status),
                                                               &ucnv_close);
  if (U_FAILURE(status) || !converter)
    throw std::invalid_argument("Unknown code page " + std::to_string(codePage));
  const std::string_view in(text);
  // ICU needs at most two UTF-16 units per input byte, plus one for the terminator: 3 bytes give a
  // buffer of 7.
  std::u16string out(in.size() * 2 + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), in.data(),
                    static_cast<int32_t>(in.size()), &status);
  if (U_FAILURE(status))
    throw std::invalid_argument("Text cannot be decoded from code page " +
                                std::to_string(codePage));
  out.resize(static_cast<size_t>(length));
  return CString(std::move(out));
}

unsigned SystemUtility::GetMultiByteCodePage() {
  return kUtf8CodePage;
}
