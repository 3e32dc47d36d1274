#include "host/logic/ApplicationUtil.h"

#include "host/model/ARpObject.h"

// HandleErrorMessage belongs to the frame, which shows messages; it is
// defined there.

CString ApplicationUtil::GetTypeName(uint32_t typeCode, bool plural) {
  return AObjectType::For(typeCode)->GetDisplayName(plural);
}
