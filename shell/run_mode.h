#pragma once

// What a start of the client does, chosen by its command line.
enum class RunMode {
    SetupSuccess,      // "/setupsucc": the installer reports a finished install
    UninstallSuccess,  // "/uninstallsucc": the uninstaller reports a removal
    ShowDesktop,       // "/ShowDeskTop": toggle the desktop
    Normal,            // login screen and game
};

// The switches are case-sensitive substrings of the whole command line (the
// executable's path included), tried in the order above.
RunMode SelectRunMode(const wchar_t* commandLine);

// The mode in a few words, for the log.
const wchar_t* RunModeName(RunMode mode);
