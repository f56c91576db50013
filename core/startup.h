// The start-up's hand-over to the command transports. The UDP command port
// opens first, before the configuration, the parameter model and the chip
// managers exist; the TCP command port right after the configuration (which
// names its port). A frame they receive before the parameter image is loaded
// waits for the load (a few milliseconds); from then on every command that
// acts only on what start-up has loaded is answered, and until main has made
// the managers a command that needs one gets no answer (ready() false; the
// PC's retry covers those seconds). Without a start-up in progress (begin()
// not called) nothing waits and everything is served.
#pragma once

namespace startup {

// Main, first thing: commands wait from now on.
void begin();
// Main, once the parameter image is loaded: commands on it are served.
void markImageLoaded();
// Main, once every manager the commands act on exists.
void markReady();
// A transport, before it handles a frame: returns once the parameter image
// is loaded (at once when it is).
void waitImageLoaded();
// Whether every manager exists: false from begin() to markReady().
bool ready();

}  // namespace startup
