#pragma once

#include <functional>
#include <string>

#include <shobjidl.h>
#include <wrl/client.h>

#include "skin/button.h"
#include "forms/popup_frame.h"
#include "skin/form.h"
#include "skin/image_control.h"
#include "skin/label.h"

// "1.5 MB / 3.2 MB" of an updater download; the received size alone when the
// server announced no length (total 0).
std::wstring FormatDownloadFigures(unsigned long long received, unsigned long long total);

// The small window in the client's skin that stands where the login screen was
// from the upgrade prompt until the updater starts: the version being
// downloaded, a progress bar (mirrored on the taskbar button), the bytes
// received and a cancel button; or a notice of what failed with an OK button.
// It only shows; the version check decides, and hears the button through
// answered.
class CFormUpdate : public CKTForm {
public:
    bool OnLButtonUp(WPARAM flags, const POINT* point) override;
    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    void Draw(HDC dc) override;
    bool Close() override;
    void OnDpiChanged(UINT newDpi, const RECT& suggested) override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Creates the window centred in the work area, in front, downloading version.
    bool Open(const std::wstring& version);
    void SetProgress(unsigned long long received, unsigned long long total);
    // What failed, in place of the progress; the button becomes OK.
    void ShowNotice(const std::wstring& text);
    bool ShowingNotice() const { return notice_; }

    CKTImage titleBar, leftFrame, rightFrame, bottomFrame;
    CPopupFrame Frame() { return {titleBar, leftFrame, rightFrame, bottomFrame}; }
    CKTLabel titleLabel, statusLabel, figuresLabel;
    CKTButton button;
    // The user pressed the button, Enter or Escape, or closed the window.
    std::function<void()> answered;
    unsigned long long received = 0;
    unsigned long long total = 0;

private:
    void LayoutControls();
    void ShowTaskbarProgress();
    RECT BarRect() const;

    bool notice_ = false;
    Microsoft::WRL::ComPtr<ITaskbarList3> taskbar_;
};
