#pragma once

#include <string>

#include "browser/browser_view.h"
#include "skin/button.h"
#include "forms/popup_frame.h"
#include "skin/form.h"
#include "skin/image_control.h"
#include "skin/label.h"

// The small popup in which the user logs in with a QQ, Weibo or WeChat account.
// When the provider sends the page to the platform's hand-over page, the login
// window's page goes on from the URL it carries and the popup closes.
class CFormQQLogin : public CKTForm {
public:
    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    bool OnLButtonUp(WPARAM flags, const POINT* point) override;
    bool OnMouseMove(WPARAM flags, const POINT* point) override;
    void OnSize() override;
    void OnDpiChanged(UINT newDpi, const RECT& suggested) override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    virtual bool Create(const std::wstring& url, LPARAM kind);
    bool CenterAndShowPopup();
    void LayoutControls();
    void OnWebNotify(UINT code, UINT wParam, LONG lParam);

    CKTImage titleBar, leftFrame, rightFrame, bottomFrame;
    CPopupFrame Frame() { return {titleBar, leftFrame, rightFrame, bottomFrame}; }
    CKTButton closeButton;
    CKTLabel titleLabel;
    CBrowserView view;
    bool closeRequested = false;  // this window posted itself WM_CLOSE_FORM
};

// The popup's title for the kind of login the login page asked for.
const wchar_t* PopupTitle(LPARAM kind);

// The login page URL a provider hands back, or empty when url is no hand-over:
// its host must be the game host and its path "/server/wan/", and the decoded
// "forward" value must be an http or https URL. handedOver tells whether url
// was a hand-over at all (the popup closes then, whatever forward holds).
std::wstring HandOverTarget(const std::wstring& url, const std::wstring& gameHost, bool* handedOver);
