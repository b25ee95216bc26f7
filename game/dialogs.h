// The layers of the game's screens other than the map: the start menu, the
// hand-over screen, the recruitment and help dialogs, the phase headers, the
// prompt boxes and the troop amount dialog. Each reads the game state and
// draws at fixed positions; the handlers hit-test those positions.
#pragma once

double DrawOptionsScreen();
double DrawWaitPlayer();
double DrawRecruitment();
double DrawPlaceTroops();
double DrawAttackHeader();
double DrawMoveHeader();
double DrawTroopBonuses();
double DrawChooseAggressor();
double DrawChooseEnemy();
double DrawChooseStartArea();
double DrawChooseTargetArea();
double DrawAttackAmountDialog();
double DrawMoveAmountDialog();
