#ifndef PLATFORM_RECORDINGUIDRIVER_H
#define PLATFORM_RECORDINGUIDRIVER_H

#include "platform/UiDriver.h"

#include <utility>
#include <vector>

/// One thing a driver showed or heard, in order.
struct UiRecord {
  enum class Kind {
    Modal,      ///< a modal dialog run: templateId, caption, text, texts, result
    MessageBox, ///< text, caption, type, result
    Beep,       ///< type
    Editor,     ///< text: what the editor was opened for
    Error,      ///< text: a script action that failed (ScriptUiDriver)
  };
  Kind kind = Kind::Modal;
  unsigned templateId = 0;
  CString caption;
  /// Modal: the texts of the dialog's edit controls, joined by line feeds
  /// (what a message dialog says). Others: the text.
  CString text;
  /// Modal: every visible control with a text, as (control ID, text), in
  /// window order, taken when the run starts.
  std::vector<std::pair<int, CString>> texts;
  UINT type = 0;
  int result = 0;
  int depth = 0; ///< Modal: 1 for a top-level run, 2 for one nested in it, ...
};

/// The common part of the test and script drivers: keeps every record and
/// the wait cursor's changes. Subclasses decide what happens in a modal run
/// (ActInModal) and how message boxes are answered.
class RecordingUiDriver : public UiDriver {
public:
  void RunModal(CDialog& dialog) final;
  int MessageBox(const CString& text, const CString& caption, UINT type) override;
  void Beep(UINT type) override;
  void WaitCursorChanged(int depth) override;
  void EditorOpened(const CString& what) override;

  const std::vector<UiRecord>& Records() const { return m_records; }
  /// The records of one kind, in order.
  std::vector<UiRecord> Records(UiRecord::Kind kind) const;
  /// The beep types, in order.
  std::vector<UINT> Beeps() const;
  /// Every wait cursor depth reported, in order.
  const std::vector<int>& CursorDepths() const { return m_cursorDepths; }
  /// How many modal runs are active now.
  int ModalDepth() const { return m_modalDepth; }
  void ClearRecords();

protected:
  /// Acts in the run of `dialog`; `depth` 1 is a top-level run. When this
  /// returns and the dialog was not ended, it is cancelled.
  virtual void ActInModal(CDialog& dialog, int depth) = 0;
  /// The answer to a message box (default: DefaultMessageBoxAnswer).
  virtual int AnswerMessageBox(const UiRecord& box);
  void Record(UiRecord record) { m_records.push_back(std::move(record)); }

private:
  std::vector<UiRecord> m_records;
  std::vector<int> m_cursorDepths;
  int m_modalDepth = 0;
};

#endif
