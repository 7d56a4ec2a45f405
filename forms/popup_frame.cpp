/*
 * Surrounds a form's content with four stretched images. Layout and Inside scale the same
 * constants through form.Px, so the content rectangle meets the frame at any DPI; Layout must run
 * again when the size or DPI changes.
 */
#include "forms/popup_frame.h"

#include "res/resource.h"

void CPopupFrame::AddTo(CKTForm& form, HINSTANCE instance) const
{
    struct {
        CKTImage* image;
        UINT id;
    } const images[] = {{&titleBar, IDP_POPUP_TITLEBAR},
                        {&leftFrame, IDP_POPUP_FRAME_SIDE},
                        {&rightFrame, IDP_POPUP_FRAME_SIDE},
                        {&bottomFrame, IDP_POPUP_FRAME_BOTTOM}};
    for (const auto& entry : images) {
        entry.image->transparentMode = true;
        entry.image->stretch = true;
        form.AddControl(entry.image);
        entry.image->LoadImage(instance, entry.id);
    }
}

void CPopupFrame::Layout(const CKTForm& form, int width, int height) const
{
    const int titleHeight = form.Px(kPopupTitleHeight), side = form.Px(kPopupFrameWidth);
    const RECT title = {0, 0, width, titleHeight};
    const RECT left = {0, titleHeight, side, height};
    const RECT right = {width - side, titleHeight, width, height};
    // The sides run down beneath this strip. At 96 DPI a 300 by 200 area has sides from 27 to 200
    // and a bottom from 196 to 200, and Inside gives 3, 27, 297, 196.
    const RECT bottom = {0, height - form.Px(kPopupBottomHeight), width, height};
    titleBar.SetRect(&title);
    leftFrame.SetRect(&left);
    rightFrame.SetRect(&right);
    bottomFrame.SetRect(&bottom);
}

RECT CPopupFrame::Inside(const CKTForm& form, int width, int height)
{
    const int side = form.Px(kPopupFrameWidth);
    return {side, form.Px(kPopupTitleHeight), width - side, height - form.Px(kPopupBottomHeight)};
}
