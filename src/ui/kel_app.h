#pragma once

// The desktop program: the application object, the main window, the event loop.

#include <string>

namespace kel {

// Runs the window until it closes; `file`, when not empty, is opened in it.
int RunKelWindow(int argc, char** argv, const std::string& file);

}  // namespace kel
