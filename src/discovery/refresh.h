// The discovery refresh: rebuilds the FreshTable from the enumeration stages
// and merges it into the DeviceTable.
#pragma once

namespace rz740 {

// Rebuilds the FreshTable and merges it into the DeviceTable.
void RefreshDevices();

} // namespace rz740
