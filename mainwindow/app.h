#pragma once

#include <functional>

class MainWindow;

namespace app {

// The program: icons, application object, window, event loop. Returns the exit status.
// `onShown` (tests only) runs once the window is shown, before the event loop.
int run(int argc, char *argv[], const std::function<void(MainWindow &)> &onShown = {});

} // namespace app
