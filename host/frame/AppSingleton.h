#ifndef HOST_FRAME_APPSINGLETON_H
#define HOST_FRAME_APPSINGLETON_H

#include "host/model/ACEditorApp.h"

class CImageList;

/// The host application's globals.
class AppSingleton {
public:
  /// The application object (its option flags).
  static ACEditorApp* m_appPtr;
  /// The image list shared by repository trees and lists.
  static CImageList* m_ctlImageList;
};

#endif
