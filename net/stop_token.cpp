#include "net/stop_token.h"

void CStopToken::Set()
{
    flag_ = 1;
    CLock lock(lock_);
    if (request_) {
        InternetCloseHandle(request_);
        request_ = nullptr;
    }
}

void CStopToken::Attach(HINTERNET request)
{
    CLock lock(lock_);
    request_ = request;
}

bool CStopToken::Detach()
{
    CLock lock(lock_);
    const bool owned = request_ != nullptr;
    request_ = nullptr;
    return owned;
}

void CStopToken::AttachFile(HANDLE file, const std::wstring& path)
{
    CLock lock(lock_);
    file_ = file;
    filePath_ = path;
}

bool CStopToken::DetachFile()
{
    CLock lock(lock_);
    const bool owned = file_ != nullptr;
    file_ = nullptr;
    filePath_.clear();
    return owned;
}

void CStopToken::DiscardFile()
{
    CLock lock(lock_);
    if (!file_) return;
    CloseHandle(file_);
    DeleteFileW(filePath_.c_str());
    file_ = nullptr;
    filePath_.clear();
}
