#pragma once

#include <cstdint>
#include <string>

#include "net/download_task.h"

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

// Queues the remote version file, once per process.
void StartVersionCheck();
// Queues the updater installer.
void StartUpdaterDownload();

// The application's handler of every download task it queues; acts on the done
// event only. Runs on a download worker.
int OnDownloadEvent(void* context, int tag, int event, int result, intptr_t extra);

// True when the client's version may take the upgrade: an empty range, or an
// item that is the version or an inclusive "low-high" range around it.
bool InUpgradeRange(const std::wstring& range);

// WinVerifyTrust with the Authenticode policy and no user interface; when
// publisher is not empty, the signer's subject name must also be exactly that.
bool VerifyUpdaterSignature(const std::wstring& path, const std::wstring& publisher);
