/*
 * Provides an empty preparation step, so calling it changes nothing.
 */
#include "tuning/control_texts.h"

void controlTextsPrepare() {}
