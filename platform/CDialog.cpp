/*
 * Turns a dialog template into a window with child controls and runs it modally or leaves it open.
 * DoModal and Create share one order: find the template, build the window, then call OnInitDialog,
 * whose data exchange lets DDX_Control put member objects in place of the controls just built.
 * EndDialog only records the result and a flag; DoModal tests that flag before and after the
 * driver's loop.
 */
#include "platform/CDialog.h"

#include "platform/ResourceModule.h"
#include "platform/UiDriver.h"

#include <string>

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (!dx || dx->m_bSaveAndValidate)
    return;
  CWnd* dialog = dx->m_pDlgWnd;
  CWnd* window = dialog ? dialog->GetDlgItem(id) : nullptr;
  if (window == &control)
    return;
  if (!window) {
    const auto* d = dynamic_cast<CDialog*>(dialog);
    throw std::logic_error("DDX_Control: dialog " + std::to_string(d ? d->GetTemplateId() : 0u) +
                           " has no control " + std::to_string(id));
  }
  control.SubclassFrom(*window);
}

CDialog::~CDialog() {
  DestroyWindow();
}

const DialogTemplate& CDialog::FindTemplate(UINT templateId) const {
  const DialogTemplate* found = ResourceModule::FindDialog(templateId);
  if (!found)
    throw std::runtime_error("the resource module has no dialog template " +
                             std::to_string(templateId));
  return *found;
}

void CDialog::BuildFromTemplate(const DialogTemplate& tmpl, CWnd* parent, bool child) {
  if (m_hWnd)
    throw std::logic_error("dialog " + std::to_string(m_templateId) +
                           ": its window exists already");
  CreateEx(child ? parent : nullptr, 0, CString(tmpl.caption), tmpl.rect,
           WS_VISIBLE | (child ? WS_CHILD : 0u));
  if (!child)
    SetOwner(parent);
  for (const ControlTemplate& control : tmpl.controls)
    CWnd::CreateFromTemplate(this, control);
}

INT_PTR CDialog::DoModal() {
  const DialogTemplate& tmpl = FindTemplate(m_templateId);
  m_endRequested = false;
  m_result = IDCANCEL;
  BuildFromTemplate(tmpl, m_pParentWnd, false);
  // The destructor closes the window on a normal return and on an exception alike. It clears
  // m_modal first, so an EndDialog call during destruction no longer reaches the driver.
  struct Close {
    CDialog& dialog;
    ~Close() {
      dialog.m_modal = false;
      dialog.DestroyWindow();
    }
  } close{*this};
  m_modal = true;
  OnInitDialog();
  // OnInitDialog may already have called EndDialog; the loop is then never started.
  if (!m_endRequested)
    UiDriver::Current().RunModal(*this);
  if (!m_endRequested)
    EndDialog(IDCANCEL);
  // The result is copied before `close` is destroyed, so nothing done during destruction can alter
  // it.
  return m_result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  const DialogTemplate& tmpl = FindTemplate(templateId);
  m_templateId = templateId;
  m_pParentWnd = parent;
  m_endRequested = false;
  m_result = 0;
  BuildFromTemplate(tmpl, parent, parent != nullptr);
  try {
    OnInitDialog();
  } catch (...) {
    // BuildFromTemplate refuses to run while m_hWnd is set, so a window left behind would block
    // another Create.
    DestroyWindow();
    throw;
  }
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_endRequested = true;
  if (m_modal)
    UiDriver::Current().DialogEnded(*this);
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE))
    return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

// The map is built on the first call and shared by all dialogs. The entries point to virtual
// methods, so a derived class's OnOK or OnCancel is called without an entry of its own.
const MessageMap* CDialog::GetMessageMap() const {
  static const MessageMapEntry<CDialog> entries[] = {
      msg::Clicked(IDOK, &CDialog::OnOK),
      msg::Clicked(IDCANCEL, &CDialog::OnCancel),
  };
  static const MessageMap map(CWnd::GetMessageMap(), entries);
  return &map;
}

bool CDialog::AcceptsKind(ControlKind) const {
  return false;
}
