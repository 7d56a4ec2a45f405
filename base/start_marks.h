#pragma once

// Marks of the steps of start-up, for the start-up benchmark. Off unless the
// environment variable PORTICO_START_MARKS names a file: then each mark is
// kept in memory with the time it was made, and WriteStartMarks writes them
// there, as milliseconds since the process was created. Off, a mark costs one
// test of a flag.

// step: a string literal (only its address is kept). Any thread.
void StartMark(const char* step);
// Writes the marks made so far, once; the process's end calls it.
void WriteStartMarks();
