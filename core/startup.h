// The start-up's hand-over to the command transports. The UDP command port
// opens first, before the configuration, the parameter model and the chip
// managers exist; a frame it receives meanwhile waits until main has created
// them (a command would otherwise act on a missing parameter file, or build
// a manager out of order in the transport's thread). Without a start-up in
// progress (begin() not called) nothing waits.
#pragma once

namespace startup {

// Main, first thing: commands wait from now on.
void begin();
// Main, once every manager the commands act on exists.
void markReady();
// A transport, before it handles a frame: returns when the start-up is past
// markReady (at once when it is).
void waitReady();
bool ready();

}  // namespace startup
