#pragma once

#include <string>
#include <string_view>

// The client's log: Portico.log in a folder it is given, one line per event,
// each with the local time to the millisecond and the process id, in UTF-8
// with CRLF line ends. Beyond its size limit the file is renamed Portico.log.1
// (replacing an earlier one) and a new one begun.
//
// A call formats its line and queues it in memory; one writer thread, started
// with the first line there is somewhere to write, appends the queue to the
// file. No call waits for the disk, and a file that cannot be written is
// skipped: the log never fails its caller. Lines beyond the queue's bound are
// dropped, and the next line says how many.

const unsigned long kDefaultLogLimit = 256 * 1024;
const unsigned long kMinLogLimit = 4 * 1024;
// What waits in memory at most, until the writer takes it.
const unsigned long kLogQueueBytes = 64 * 1024;
// A longer text is cut (and ends in "…").
const size_t kMaxLogTextChars = 1000;

// Queues one line. Line breaks and other control characters become spaces, so
// that no text can make a line of its own.
void Log(std::wstring_view text);

// Where the log is written: folder + "Portico.log". Lines queued before a
// folder is known (or after an empty one is given) wait, within the bound.
void SetLogFolder(const std::wstring& folder);
// The size Portico.log is kept within; at least kMinLogLimit.
void SetLogSizeLimit(unsigned long bytes);

// Waits at most waitMs for the writer to have taken care of every line queued
// so far; false when it has not (no folder yet, or a slow disk).
bool FlushLog(unsigned long waitMs);

// A URL as the log may hold it: no user name or password, and the query and
// fragment replaced by their length, "http://host/ps.gif?…(312 chars)": queries
// carry the machine's digests, page URLs what a user typed.
std::wstring UrlForLog(const std::wstring& url);
