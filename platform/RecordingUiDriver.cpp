/*
 * Logs what the program shows as a list of UiRecord in order, with the wait cursor depths in a
 * list of their own. RunModal and MessageBox leave the outcome to the hooks ActInModal and
 * AnswerMessageBox and store the result in the record.
 */
#include "platform/RecordingUiDriver.h"

#include "platform/CDialog.h"
#include "platform/CEdit.h"

namespace {

// Walks the windows depth first. A hidden window is skipped with everything inside it, while one
// without text is still searched for children.
void CollectTexts(const CWnd& window, UiRecord& record) {
  for (const CWnd* child : window.GetChildren()) {
    if (!child->IsVisibleFlag())
      continue;
    const CString text = child->GetWindowText();
    if (!text.IsEmpty()) {
      record.texts.emplace_back(child->GetDlgCtrlID(), text);
      if (dynamic_cast<const CEdit*>(child)) {
        if (!record.text.IsEmpty())
          record.text += u'\n';
        record.text += text;
      }
    }
    CollectTexts(*child, record);
  }
}

} // namespace

void RecordingUiDriver::RunModal(CDialog& dialog) {
  const ScopedModalDepth depth(m_modalDepth);
  UiRecord record;
  record.kind = UiRecord::Kind::Modal;
  record.templateId = dialog.GetTemplateId();
  record.caption = dialog.GetWindowText();
  record.depth = m_modalDepth;
  CollectTexts(dialog, record);
  // The record is added before the run, so it precedes those made during it. It is found again by
  // index, because nested records can make the vector reallocate.
  const size_t index = m_records.size();
  m_records.push_back(std::move(record));
  ActInModal(dialog, m_modalDepth);
  if (!dialog.IsEndRequested())
    dialog.EndDialog(IDCANCEL);
  m_records[index].result = dialog.GetEndResult();
}

int RecordingUiDriver::MessageBox(const CString& text, const CString& caption, UINT type) {
  UiRecord record;
  record.kind = UiRecord::Kind::MessageBox;
  record.text = text;
  record.caption = caption;
  record.type = type;
  // Answered before it is stored, so the hook sees a record whose result is still 0.
  record.result = AnswerMessageBox(record);
  m_records.push_back(record);
  return record.result;
}

void RecordingUiDriver::Beep(UINT type) {
  UiRecord record;
  record.kind = UiRecord::Kind::Beep;
  record.type = type;
  m_records.push_back(std::move(record));
}

void RecordingUiDriver::WaitCursorChanged(int depth) {
  m_cursorDepths.push_back(depth);
}

void RecordingUiDriver::EditorOpened(const CString& what) {
  UiRecord record;
  record.kind = UiRecord::Kind::Editor;
  record.text = what;
  m_records.push_back(std::move(record));
}

std::vector<UiRecord> RecordingUiDriver::Records(UiRecord::Kind kind) const {
  std::vector<UiRecord> out;
  for (const UiRecord& r : m_records)
    if (r.kind == kind)
      out.push_back(r);
  return out;
}

std::vector<UINT> RecordingUiDriver::Beeps() const {
  std::vector<UINT> out;
  for (const UiRecord& r : m_records)
    if (r.kind == UiRecord::Kind::Beep)
      out.push_back(r.type);
  return out;
}

// Not for use during a modal run, since RunModal still needs its record's index.
void RecordingUiDriver::ClearRecords() {
  m_records.clear();
  m_cursorDepths.clear();
}

int RecordingUiDriver::AnswerMessageBox(const UiRecord& box) {
  return DefaultMessageBoxAnswer(box.type);
}
