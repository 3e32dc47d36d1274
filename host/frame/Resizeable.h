#ifndef HOST_FRAME_RESIZEABLE_H
#define HOST_FRAME_RESIZEABLE_H

#include "host/model/ARpObject.h"
#include "platform/CString.h"

class CWnd;

/// Mix-in of a resizable dialog: restores and stores the dialog's size under a
/// settings key, and shows objects in the dialog's status bar.
class Resizeable {
public:
  explicit Resizeable(CWnd* window) : m_window(window) {}
  virtual ~Resizeable();

  /// Turns resizing on or off; the size is stored in the profile under `key`
  /// and restored from it, `width` by `height` pixels when nothing is stored.
  void EnableResizing(bool enable, const char16_t* key, int width, int height);
  bool IsResizingEnabled() const { return m_enabled; }
  /// Resizes the window and stores the new size when resizing is enabled.
  void Resize(int width, int height);
  /// Stores `width` by `height` as the dialog's size when resizing is
  /// enabled (a dialog calls it when the user resized it).
  void StoreSize(int width, int height);
  /// The size to start with: the stored one, else the default.
  int GetInitialWidth() const { return m_width; }
  int GetInitialHeight() const { return m_height; }

  /// Shows the objects' qualified names, separated by "; ", in the status
  /// bar (control IDC_WIZ_STATUS of the window); "" for none.
  void SetStatusText(const ObjectVector& objects);
  const CString& GetStatusText() const { return m_statusText; }

protected:
  /// Called when the status text changed (the frame puts it on its bar).
  virtual void OnStatusTextChanged() {}

private:
  CWnd* m_window;
  bool m_enabled = false;
  CString m_key;
  int m_width = 0;
  int m_height = 0;
  CString m_statusText;
};

#endif
