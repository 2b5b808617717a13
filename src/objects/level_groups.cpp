/*
 * Defines the one shared level group table, with no logic.
 */
#include "objects/level_groups.h"

LevelGroupTable levelGroupTable;
