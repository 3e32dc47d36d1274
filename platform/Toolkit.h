#ifndef PLATFORM_TOOLKIT_H
#define PLATFORM_TOOLKIT_H

// All of the windowing toolkit in one include, for pages and frames.

#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/CDialog.h"
#include "platform/CEdit.h"
#include "platform/CImageList.h"
#include "platform/CListCtrl.h"
#include "platform/CStatic.h"
#include "platform/CString.h"
#include "platform/CTreeCtrl.h"
#include "platform/CWaitCursor.h"
#include "platform/CWnd.h"
#include "platform/MessageMap.h"
#include "platform/UiDriver.h"
#include "platform/WinDefs.h"

#endif
