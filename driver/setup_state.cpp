/*
 * Defines the shared Setup record, whose fields start from their in-class defaults.
 */
#include "driver/setup_state.h"

SetupState Setup;
