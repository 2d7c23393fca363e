/*
 * Keeps one borrowed pointer, null until set and never deleted here.
 */
#include "console/pc/machine/frontend_in_use.h"

namespace {
Frontend* in_use = nullptr;
}  // namespace

void UseFrontend(Frontend* frontend) { in_use = frontend; }

Frontend* CurrentFrontend() { return in_use; }
