// The install-mode path: directories chosen, made, the setup program
// copied, the archives expanded and the settings stored in the new TN.EXE.
#pragma once

// Returns with Outcome 2 or 6, or ends the run itself on an error screen.
void RunInstallation();
