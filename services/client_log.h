#pragma once

// What the log says of the client's own run: how it started, and why it ended.

// The longest the end of a run waits for its last lines to be written.
const unsigned long kEndLogWaitMs = 1000;

// Gives the log the data folder and says what started: the version, the run
// mode (modeName, in a few words) and the command line's switches.
void StartClientLog(const wchar_t* commandLine, const wchar_t* modeName);

// Says why the run ends and with which exit code, then waits for the log to
// be written, within kEndLogWaitMs.
void LogClientEnd(const wchar_t* reason, int exitCode);

// Ends the process at once, with exit code 0, saying why.
[[noreturn]] void EndProcessNow(const wchar_t* reason);
