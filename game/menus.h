// The screens outside play: the start menu with the settings file
// "config.ini", the hand-over screen between turns, the recruitment message
// and the winner screen. Each handler takes the click in cursorX, cursorY and
// answers 1 when it hit a button (and redrew), 0 when it hit nothing (and drew
// nothing).
#pragma once

double HandleStartMenuClick();
double HandleWaitPlayerClick();
double HandleRecruitmentMessageClick();
double HandleWinnerClick();

// Writes one "config" key as an integer and saves the file at once.
double SaveSetting(const char* key, double value);
