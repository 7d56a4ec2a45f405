#pragma once

#include <string>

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

// True when commandLine contains text (case-sensitive).
bool CommandLineHas(const wchar_t* commandLine, const wchar_t* text);

// The mode in a few words, for the log.
const wchar_t* RunModeName(RunMode mode);

// The switches of a command line, for the log: its words after the program's
// path that start with '/' or '-', separated by spaces; at most 8 of them, each
// cut at 40 characters.
std::wstring CommandLineSwitches(const wchar_t* commandLine);
