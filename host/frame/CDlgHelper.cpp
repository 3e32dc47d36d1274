/*
 * Holds the out-of-line destructor of the resizable dialog base.
 */
#include "host/frame/CDlgHelper.h"

CDlgHelper::~CDlgHelper() = default;
