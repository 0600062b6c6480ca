#pragma once

#include <string>

// The text written into the tray icon's image for a reading: "--.-" for the
// no-supply value -1.0, otherwise one decimal, with a leading "0" below 10 so
// that small values keep the width of two digits (9.9 gives "09.9").
std::string trayVoltageText(float volts);
