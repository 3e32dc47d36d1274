#ifndef PLATFORM_CIMAGELIST_H
#define PLATFORM_CIMAGELIST_H

#include "platform/CString.h"
#include "platform/Geometry.h"
#include "platform/WinDefs.h"

#include <vector>

/// An image list as a plain model: image size and a list of named images
/// (the name identifies the picture for a renderer). Controls hold a
/// pointer to it; they do not own it.
class CImageList {
public:
  CImageList() = default;
  /// Sets the image size and empties the list. The flags, initial size and
  /// growth are accepted for compatibility and ignored.
  BOOL Create(int cx, int cy, UINT flags = 0, int initial = 0, int grow = 0);
  /// Adds an image, returning its index.
  int Add(const CString& name);
  int GetImageCount() const { return static_cast<int>(m_names.size()); }
  CSize GetImageSize() const { return m_size; }
  /// The name of image `index`, or an empty string.
  CString GetImageName(int index) const;
  BOOL Remove(int index);
  void DeleteImageList() { m_names.clear(); }

private:
  CSize m_size{16, 16};
  std::vector<CString> m_names;
};

#endif
