// The turn: recruitment with region bonuses and traded goods, the map screen's
// click dispatch, the help dialog, placement, the phase changes and passing the
// turn on (or to the winner screen).
#pragma once

double RecruitTroops();
double HandleMapClick();
double HandlePlacementClick();
double EnterAttackPhase();
double EndAttackPhase();
double EnterMovePhase();
double PassTurn();

// 1 when the pointer lies in territory t's hit box: 17 by 12 pixels from its
// troop count's corner.
double ClickOnTerritory(double t);
// 1 when the pointer lies in the inclusive box x1..x2 by y1..y2.
double ClickInBox(double x1, double y1, double x2, double y2);
