// The steps of the attack and move phases: choosing the two territories, the
// amount dialog, the dice battle with conquest, goods and elimination, and the
// troop move.
#pragma once

double HandleAttackStepClick();
double HandleMoveStepClick();
double ChooseAggressor();
double ChooseEnemy();
double ChooseStartArea();
double ChooseTargetArea();
double HandleAmountDialogClick();
double ResolveBattle();
double MoveTroops();
