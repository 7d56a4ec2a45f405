#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "net/download_task.h"
#include "services/updater_trust.h"
#include "base/win_handles.h"

// Tags of the application's download tasks.
const int TAG_VERSION_FILE = 0;
const int TAG_UPDATER = 1;
const int TAG_INSTALL_STAT = 3;
const int TAG_UNINSTALL_STAT = 4;
const int TAG_ACTIVE_STAT = 5;
const int TAG_BROWSER_STAT = 7;
const int TAG_OTHER_BROWSER_STAT = 8;

// What a task of each kind may fetch, and for how long: a beacon's answer a
// few KiB within 20 s, the version file 64 KiB within 30 s, the updater up to
// 256 MiB at any pace that keeps moving.
CDownloadLimits DownloadLimitsFor(int tag);

// Where an offered upgrade stands. The workers write, the main thread reads
// after their nudge (and the other way round for cancelled).
const int UPDATE_IDLE = 0;
const int UPDATE_DOWNLOADING = 1;
const int UPDATE_STARTED = 2;
const int UPDATE_DOWNLOAD_FAILED = 3;
const int UPDATE_SIGNATURE_REFUSED = 4;
const int UPDATE_ELEVATION_REFUSED = 5;
const int UPDATE_START_FAILED = 6;
const int UPDATE_NO_PUBLISHER = 7;  // this build knows nobody whose updater may run

struct CUpdateState {
    CCriticalSection lock;
    std::wstring offered;  // under lock: a version waiting for its prompt
    std::atomic<unsigned long long> received{0};
    std::atomic<unsigned long long> total{0};
    std::atomic<bool> progressPosted{false};
    // Set under lock by a cancel, read under lock right before the updater's
    // start, so a cancel that comes first always stops it.
    std::atomic<bool> cancelled{false};
    bool starting = false;  // under lock: the start has begun and a cancel is too late
    std::atomic<int> outcome{UPDATE_IDLE};
    // Whose updater may run: worked out from this executable's own signature
    // and the build setting before the first download.
    CPublisherRule publisher;
    bool publisherKnown = false;
    // Tests: runs on the worker after the check, right before the start is decided.
    std::function<void()> beforeStart;
};

// Queues the remote version file, once per process.
void StartVersionCheck();
// Queues the updater installer.
void StartUpdaterDownload();

// The application's handler of every download task it queues; acts on the done
// events, and on the updater's progress (a non-zero answer stops it). Runs on a
// download worker.
int OnDownloadEvent(void* context, int tag, int event, int result, intptr_t extra);

// The outcome of a start of the updater that failed with error.
int UpdateOutcomeOfStartError(DWORD error);

// The platform's version form: four numbers of one to three digits joined by
// dots, such as 3.0.0.1.
bool IsDottedVersion(const std::wstring& text);

// True when the client's version may take the upgrade: an empty range, or an
// item that is the version or an inclusive "low-high" range around it.
bool InUpgradeRange(const std::wstring& range);
