#ifndef RESOURCES_HOSTRESOURCES_H
#define RESOURCES_HOSTRESOURCES_H

#include "platform/ResourceModule.h"

/// The host's resource module: dialog templates, string table and message
/// catalogue (numbers in resources/ResourceIds.h).
const ResourceTables& HostResourceTables();

/// Installs the host's resource module. The host library does this by itself
/// when it loads; programs may call it to be explicit. Calling it again
/// changes nothing (it also restores the host's tables after others were
/// installed).
void InstallHostResources();

#endif
