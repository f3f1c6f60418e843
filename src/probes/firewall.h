// The firewall state query: is the firewall on in the profile in force?
#pragma once

#include <cstdint>

namespace uvx {

// QVRXIsFirewallEnabled: 1 on, 0 off, -1 when a stage failed.
int32_t firewallQuery();

}  // namespace uvx
