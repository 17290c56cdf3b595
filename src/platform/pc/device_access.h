// Who may open a serial device: when the system refuses one for want of permission,
// the group that would let the user in, in words the user can act on.
#pragma once
#include <string>

// What would let this process open a device it is refused for want of permission: the
// device's group, which the user is to join (or whose membership waits for a new
// login). Empty when the device opens, or when a group would not help.
std::string serial_permission_hint(const std::string& path);
