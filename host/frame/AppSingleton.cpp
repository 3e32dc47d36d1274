/*
 * Defines the application object and shared image list behind AppSingleton's static pointers.
 */
#include "host/frame/AppSingleton.h"

#include "platform/CImageList.h"

namespace {
ACEditorApp g_app;
CImageList g_controlImages;
} // namespace

ACEditorApp* AppSingleton::m_appPtr = &g_app;
CImageList* AppSingleton::m_ctlImageList = &g_controlImages;
