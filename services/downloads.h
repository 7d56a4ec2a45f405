#pragma once

#include <optional>
#include <string>

#include "net/download_task.h"

// The application's downloads: queued on its pool (started when needed) and
// reported to its download handler. Nothing happens without a pool.
void QueueAppDownload(const std::wstring& url, const std::wstring& filePath, bool appendUrlName, int tag,
                      std::optional<CRefererHandOver> referer = std::nullopt);
