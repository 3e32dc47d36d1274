// The module's shared library exports the wizard and page classes and keeps
// everything else, the finish page among it, internal.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Runs nm over the built library and searches the text it prints, so the checks see the dynamic
// symbol table a linker would use, not the headers. One helper returns the whole listing as a
// string. The test rejects an empty listing first, because the final check, that a name is absent,
// would also pass on no output at all.
std::string DynamicSymbols() {
  const std::string command = std::string("nm -D --defined-only -C '") + REPLACEWIZ_LIBRARY + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return {};
  std::string out;
  std::array<char, 4096> buffer;
  // A read of zero bytes ends the loop; a short last block is appended by its count.
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get()))
    out.append(buffer.data(), n);
  return out;
}

TEST(ModuleExports, ExportsTheWizardAndPageClassesOnly) {
  const std::string symbols = DynamicSymbols();
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << REPLACEWIZ_LIBRARY;
  for (const char* exported :
       {"CReplaceWizard::DoReplaceWizard(ACRepository*)", "CReplaceWizard::CReplaceWizard()",
        "CReplaceWizard::CReplaceWizard(CWnd*)", "CReplaceWizard::GetFinishText()",
        "CReplaceWizard::CalculateAvailableSources()", "CReplaceWizard::PrepareForColumnsPage()",
        "CReplaceWizard::CanReplace() const", "CReplaceWizPage::GetWizard() const",
        "typeinfo for CReplaceWizard", "typeinfo for CReplaceWizPage",
        "CReplaceObjectWizPage::CReplaceObjectWizPage(CWizDialog*)",
        "CReplaceSourceWizPage::CReplaceSourceWizPage(CWizDialog*)",
        "CReplaceColumnsWizPage::CReplaceColumnsWizPage(CWizDialog*)"})
    EXPECT_NE(symbols.find(exported), std::string::npos) << exported;
  // A substring search, so even a vtable or typeinfo symbol of the class fails it.
  EXPECT_EQ(symbols.find("CReplaceFinishWizPage"), std::string::npos);
}

} // namespace
