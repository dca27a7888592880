// The timer settings that come from the configuration store, whichever source configures the rest.
#pragma once

namespace fxsipd {

// Reads the SIP timers, the call timers, the keep-alive interval and the '#' escaping switch. A key
// that is absent or empty changes nothing; a value out of range gives that key's fallback.
void set_sip_default_value();

}  // namespace fxsipd
