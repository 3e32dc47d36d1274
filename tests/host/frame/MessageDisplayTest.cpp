/*
 * Shows messages through the different display paths and inspects what the test driver recorded in
 * place of real windows. Plain texts, collected messages and the generic message end up as message
 * boxes, while the message dialog is recorded as a modal run. The last test looks at the shared
 * application object and needs no driver.
 */
#include "host/frame/AppSingleton.h"
#include "host/frame/CDlgMessage.h"
#include "host/frame/DisplayMessageUtil.h"
#include "host/logic/ApplicationUtil.h"
#include "platform/TestUiDriver.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

namespace {

class MessageDisplayTest : public testing::Test {
protected:
  std::vector<UiRecord> Boxes() const { return m_driver.Records(UiRecord::Kind::MessageBox); }

  TestUiDriver m_driver;
  ScopedUiDriver m_use{m_driver};
};

TEST_F(MessageDisplayTest, TextGoesToAMessageBoxWithItsIcon) {
  DisplayMessageUtil::DisplayMessage(CString(u"Disk full."), false);
  DisplayMessageUtil::DisplayMessage(CString(u"Careful."), true);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, CString(u"Disk full."));
  // The type also carries bits for the buttons, so the mask isolates the icon. Passing false gives
  // the error icon and true the warning icon.
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(boxes[1].type & MB_ICONMASK, MB_ICONWARNING);
}

TEST_F(MessageDisplayTest, CollectorIsShownOnceAndEmptied) {
  ErrorMessage messages;
  messages.Add(u"First.");
  messages.Add(u"Second.");
  DisplayMessageUtil::DisplayMessage(messages, false);
  // Showing the collector empties it, so the second call finds nothing and opens no box. The two
  // messages share one box, joined by a carriage return and line feed.
  EXPECT_TRUE(messages.Empty());
  DisplayMessageUtil::DisplayMessage(messages, false); // nothing left to show
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, CString(u"First.\r\nSecond."));
}

TEST_F(MessageDisplayTest, GenericFormShowsTheCataloguesGenericMessage) {
  DisplayMessageUtil::DisplayMessage(false);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].text.IsEmpty());
  EXPECT_EQ(boxes[0].text, LoadMsgStringOnly(MSG_GENERIC_ERROR));
  // An id the catalogue does not know yields an empty string and not an error.
  EXPECT_EQ(LoadMsgStringOnly(99999), CString());
}

TEST_F(MessageDisplayTest, HandleErrorMessageShowsTheText) {
  // An empty message returns false and shows nothing, which is why a single box is expected after
  // two calls.
  EXPECT_FALSE(ApplicationUtil::HandleErrorMessage(ErrorMessage()));
  EXPECT_TRUE(ApplicationUtil::HandleErrorMessage(ErrorMessage(u"No such table.")));
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, CString(u"No such table."));
}

TEST_F(MessageDisplayTest, MessageDialogRunsThroughTheDriver) {
  CDlgMessage dialog(false, nullptr);
  dialog.SetEditText(IDS_REPLACE_WIZARD_TITLE, u"Line one\nline two");
  dialog.SetHorizontalScroll();
  dialog.SetDisplayIcon(IDI_INFORMATION);
  dialog.DoModal();
  const auto runs = m_driver.Records(UiRecord::Kind::Modal);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].templateId, IDD_MESSAGE);
  CString title;
  title.LoadString(IDS_REPLACE_WIZARD_TITLE);
  EXPECT_EQ(runs[0].caption, title);
  // The dialog keeps the bare line feed as it was set; it is not turned into a carriage return and
  // line feed.
  EXPECT_EQ(runs[0].text, CString(u"Line one\nline two"));
  EXPECT_EQ(dialog.GetIcon(), IDI_INFORMATION);
  EXPECT_TRUE(dialog.HasHorizontalScroll());
}

TEST(AppSingletonTest, ProvidesTheApplicationAndTheSharedImageList) {
  ASSERT_NE(AppSingleton::m_appPtr, nullptr);
  ASSERT_NE(AppSingleton::m_ctlImageList, nullptr);
  AppSingleton::m_appPtr->Flags().SetFlag(AppFlag::HideUnusableSources, true);
  // The flag is set by its enumerator and read back by number, so both have to address the same
  // flag.
  EXPECT_TRUE(AppSingleton::m_appPtr->GetFlagContainer()->IsFlagOn(23));
  // The application object is shared by the whole test process, so the flag is switched off again
  // to keep it from affecting other tests.
  AppSingleton::m_appPtr->Flags().SetFlag(AppFlag::HideUnusableSources, false);
}

} // namespace
