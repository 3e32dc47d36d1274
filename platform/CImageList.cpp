/*
 * Stores an image size and names in index order; removing one moves the later ones down, so an
 * index kept elsewhere may then name another picture.
 */
#include "platform/CImageList.h"

BOOL CImageList::Create(int cx, int cy, UINT, int, int) {
  m_size = CSize{cx, cy};
  m_names.clear();
  return TRUE;
}

int CImageList::Add(const CString& name) {
  m_names.push_back(name);
  return GetImageCount() - 1;
}

CString CImageList::GetImageName(int index) const {
  if (index < 0 || index >= GetImageCount())
    return CString();
  return m_names[static_cast<size_t>(index)];
}

BOOL CImageList::Remove(int index) {
  if (index < 0 || index >= GetImageCount())
    return FALSE;
  m_names.erase(m_names.begin() + index);
  return TRUE;
}
