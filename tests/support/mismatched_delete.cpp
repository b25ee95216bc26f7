/*
 * Frees a block through plain delete, out of sight of any caller's compiler.
 */
#include "mismatched_delete.h"

void DeleteAsSingle(char* block) { delete block; }
