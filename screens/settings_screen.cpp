#include "screens/settings_screen.h"

#include "driver/setup_state.h"

// Not yet built.
void DrawSettingsScreen() {}
void RunItemMenu() { Setup.Outcome = OutcomeAbandoned; }
void EditItem() {}
