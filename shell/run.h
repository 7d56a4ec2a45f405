#pragma once

#include "shell/app_module.h"
#include "shell/run_mode.h"

// Runs the mode the command line chose and returns the process exit code.
int RunClient(RunMode mode, CAppModule& module);

// Shows the desktop (or brings the windows back) through the shell.
void ToggleDesktop();
