/*
 * Holds the level's group table, empty until groups are built.
 */
#include "kit/state/level_groups.h"

LevelGroupTable levelGroupTable;
