// One full paint of a 1241 x 680 form carrying the login window's controls (the
// opaque nine-grid background and the six buttons), against one plain BitBlt of
// the same area. Both draw into the same 32-bit off-screen bitmap.

#include <windows.h>

#include <cstdio>

#include "res/resource.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/gdi_handles.h"
#include "skin/image_control.h"

namespace {

const int kWidth = 1241, kHeight = 680, kRounds = 200;

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main()
{
    HMODULE module = GetModuleHandleW(nullptr);
    CKTForm form;
    CKTImage background;
    background.pngImage = LoadSkinImage(module, background.image, IDP_KEY_TILE);
    background.transparentMode = false;
    background.marginLeft = background.marginTop = background.marginRight = background.marginBottom = 5;
    const RECT all = {0, 0, kWidth, kHeight};
    background.SetRect(&all);
    form.AddControl(&background);

    struct Placement {
        UINT normal, hover;
        RECT rect;
    };
    const Placement buttons[] = {
        {IDP_LOGIN_MIN, IDP_LOGIN_MIN_HOVER, {953, 87, 985, 117}},
        {IDP_LOGIN_CLOSE, IDP_LOGIN_CLOSE_HOVER, {953, 53, 985, 83}},
        {IDP_LOGIN_SITE, IDP_LOGIN_SITE_HOVER, {199, 83, 346, 134}},
        {IDP_LOGIN_PAY, IDP_LOGIN_PAY_HOVER, {802, 83, 949, 134}},
        {IDP_LOGIN_SERVICE, IDP_LOGIN_SERVICE_HOVER, {655, 83, 802, 134}},
        {IDP_LOGIN_FORUM, IDP_LOGIN_FORUM_HOVER, {347, 83, 494, 134}},
    };
    CKTButton controls[6];
    for (int i = 0; i < 6; ++i) {
        controls[i].LoadStateImages(module, buttons[i].normal, buttons[i].hover, buttons[i].hover);
        controls[i].SetRect(&buttons[i].rect);
        form.AddControl(&controls[i]);
    }

    CSkinImage target, source;
    target.Create(kWidth, kHeight, 32, false);
    source.Create(kWidth, kHeight, 32, false);
    CMemoryDC targetDC(nullptr), sourceDC(nullptr);
    CSelectObject selectTarget(targetDC.Get(), target.Bitmap());
    CSelectObject selectSource(sourceDC.Get(), source.Bitmap());

    form.Draw(targetDC.Get());  // warm up
    double start = Now();
    for (int i = 0; i < kRounds; ++i) form.Draw(targetDC.Get());
    GdiFlush();
    const double paint = (Now() - start) / kRounds;

    start = Now();
    for (int i = 0; i < kRounds; ++i) BitBlt(targetDC.Get(), 0, 0, kWidth, kHeight, sourceDC.Get(), 0, 0, SRCCOPY);
    GdiFlush();
    const double blit = (Now() - start) / kRounds;

    std::printf("1241 x 680, average of %d rounds\n", kRounds);
    std::printf("  full paint of the login controls: %8.3f ms\n", paint * 1000);
    std::printf("  one plain BitBlt of the area:     %8.3f ms\n", blit * 1000);
    std::printf("  paint / blit:                     %8.2f\n", paint / blit);
    return 0;
}
