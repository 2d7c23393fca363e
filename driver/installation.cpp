#include "driver/installation.h"

#include "driver/setup_state.h"

// Not yet built: the installation reports that nothing could be set up.
void RunInstallation() { Setup.Outcome = OutcomeNoProduct; }
