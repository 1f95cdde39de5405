// A private X server for the window tests: starts Xvfb on a display it picks
// itself (-displayfd), points DISPLAY and SDL at it, and stops it at exit.
#pragma once
#include <string>

namespace hostav {
// Starts the server once per process; false (with the reason) when it cannot.
bool xvfb_start(std::string* why);
}  // namespace hostav
