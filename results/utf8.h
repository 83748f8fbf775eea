// Valid UTF-8 for the JSON results and the figure: the rule lives with the
// other rules of outside text on the ground floor.
#pragma once

#include "run/text.h"
