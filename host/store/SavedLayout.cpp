#include "host/store/SavedLayout.h"

#include <unistd.h>

SavedLayout::~SavedLayout() {
  if (m_fd >= 0)
    ::close(m_fd);
}
