#pragma once

#include <string>

// True when commandLine contains text (case-sensitive).
bool CommandLineHas(const wchar_t* commandLine, const wchar_t* text);

// The switches of a command line, for the log: its words after the program's
// path that start with '/' or '-', separated by spaces; at most 8 of them, each
// cut at 40 characters.
std::wstring CommandLineSwitches(const wchar_t* commandLine);
