#ifndef HOST_FRAME_CDLGHELPER_H
#define HOST_FRAME_CDLGHELPER_H

#include "host/frame/Resizeable.h"
#include "platform/CDialog.h"

/// A dialog of the host tool: a CDialog that is also Resizeable.
class CDlgHelper : public CDialog, public Resizeable {
public:
  CDlgHelper(UINT templateId, CWnd* parent) : CDialog(templateId, parent), Resizeable(this) {}
  ~CDlgHelper() override;
};

#endif
