/*
 * Checks how exception objects hand out their text and how they are disposed of. Exceptions are
 * thrown as pointers, so whoever catches one must call Delete, which frees a heap object but
 * leaves the shared out-of-memory instance usable. The truncation table drives GetErrorMessage
 * through buffer sizes from ample down to zero, and the remaining tests cover catching by base
 * class and the message of CMemoryException.
 */
#include "platform/Exceptions.h"

#include "resources/HostResources.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TruncationCase {
  const char* name;
  std::u16string text;
  // Counted in char16_t units with the terminator included: "disk full" has 9 units and needs 10.
  unsigned size;
  std::u16string expected;
  // True when at least one unit of text was delivered, even if cut; false for an empty text or a
  // buffer without room for any.
  bool result;
};

void PrintTo(const TruncationCase& row, std::ostream* os) {
  *os << row.name;
}

class ErrorMessageTruncationTest : public testing::TestWithParam<TruncationCase> {};

TEST_P(ErrorMessageTruncationTest, FitsTheBuffer) {
  const TruncationCase& c = GetParam();
  CTextException* e = new CTextException(CString(c.text), 77);
  // A guard beyond the given size shows that nothing is written past it.
  std::vector<char16_t> buffer(c.size + 1, u'#');
  unsigned help = 0;
  EXPECT_EQ(e->GetErrorMessage(buffer.data(), c.size, &help), c.result);
  EXPECT_EQ(help, 77u);
  EXPECT_EQ(buffer[c.size], u'#');
  // With size 0 nothing is written, not even a terminator, so the buffer must not be read as a
  // string.
  if (c.size > 0) {
    EXPECT_EQ(std::u16string(buffer.data()), c.expected);
  }
  e->Delete();
}

// The emoji takes two units. With size 4, "a", the pair and the terminator just fit. With size 3
// there is room for two units of text, which would split the pair, so the cut moves back to "a".
INSTANTIATE_TEST_SUITE_P(
    Sizes, ErrorMessageTruncationTest,
    testing::Values(TruncationCase{"Roomy", u"disk full", 255, u"disk full", true},
                    TruncationCase{"Exact", u"disk full", 10, u"disk full", true},
                    TruncationCase{"OneShort", u"disk full", 9, u"disk ful", true},
                    TruncationCase{"Tiny", u"disk full", 2, u"d", true},
                    TruncationCase{"OnlyTerminator", u"disk full", 1, u"", false},
                    TruncationCase{"NoRoom", u"disk full", 0, u"", false},
                    TruncationCase{"EmptyText", u"", 10, u"", false},
                    TruncationCase{"KeepsSurrogatePair", u"a\U0001F600b", 4, u"a\U0001F600", true},
                    TruncationCase{"DropsHalfAPair", u"a\U0001F600b", 3, u"a", true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ExceptionTest, ThrownPointersAreCaughtAsTheBaseAndDeleted) {
  try {
    throw new CTextException(u"the repository is read-only");
  } catch (CException* e) {
    char16_t buffer[255];
    EXPECT_TRUE(e->GetErrorMessage(buffer, 255));
    EXPECT_EQ(std::u16string(buffer), u"the repository is read-only");
    EXPECT_EQ(dynamic_cast<CMemoryException*>(e), nullptr);
    e->Delete(); // the sanitizer build reports a leak if this does not free it
  }
}

TEST(ExceptionTest, MemoryExceptionShowsTheCatalogueMessage) {
  // Must come first, because the expected text is looked up in the installed catalogue.
  InstallHostResources();
  try {
    CMemoryException::Throw();
  } catch (CException* e) {
    EXPECT_NE(dynamic_cast<CMemoryException*>(e), nullptr);
    char16_t buffer[255];
    // Starts at a value other than the expected 0, so the check proves that the call really writes
    // the help context.
    unsigned help = 99;
    EXPECT_TRUE(e->GetErrorMessage(buffer, 255, &help));
    EXPECT_EQ(help, 0u);
    EXPECT_EQ(std::u16string_view(buffer), *ResourceModule::FindMessage(MSG_OUT_OF_MEMORY));
    // The preallocated instance survives Delete and can be raised again.
    e->Delete();
  }
  EXPECT_THROW(CMemoryException::Throw(), CMemoryException*);
}

TEST(ExceptionTest, HeapMemoryExceptionIsFreedByDelete) {
  CException* e = new CMemoryException;
  char16_t buffer[8];
  EXPECT_TRUE(e->GetErrorMessage(buffer, 8));
  // A buffer of 8 holds 7 units and the terminator, so the message is cut to exactly that length.
  EXPECT_EQ(std::u16string(buffer).size(), 7u);
  e->Delete();
}

} // namespace
