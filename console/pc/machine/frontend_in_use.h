// The front end the running PC shows its screen on and takes its keys from.
#pragma once

#include "console/pc/machine/frontend.h"

// Set by RunPlatform for the run; nullptr outside it.
void UseFrontend(Frontend* frontend);
Frontend* CurrentFrontend();
