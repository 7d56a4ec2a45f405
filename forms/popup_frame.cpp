#include "forms/popup_frame.h"

#include "res/resource.h"
#include "skin/skin_image.h"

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
        entry.image->pngImage = LoadSkinImage(instance, entry.image->image, entry.id);
        entry.image->transparentMode = true;
        entry.image->stretch = true;
        form.AddControl(entry.image);
    }
}

void CPopupFrame::Layout(int width, int height) const
{
    const RECT title = {0, 0, width, kPopupTitleHeight};
    const RECT left = {0, kPopupTitleHeight, kPopupFrameWidth, height};
    const RECT right = {width - kPopupFrameWidth, kPopupTitleHeight, width, height};
    const RECT bottom = {0, height - kPopupBottomHeight, width, height};
    titleBar.SetRect(&title);
    leftFrame.SetRect(&left);
    rightFrame.SetRect(&right);
    bottomFrame.SetRect(&bottom);
}
