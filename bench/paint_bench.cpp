// One full paint of a 1241 x 680 form carrying the login window's controls (the
// opaque nine-grid background, the six buttons and the waiting text), against
// one plain BitBlt of the same area. Both draw into the same 32-bit off-screen
// bitmap; nine batches of rounds, min / median / max of their averages. Then a
// paint where one button changed its picture since the last, and whether the
// paint's pixels are those of each control painted as it is.
//
// Then what a log call costs the thread that makes it (a screen's, on its
// message path): batches of calls with a request's line, the writer appending
// each batch to a file in the temporary folder between them.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "services/system.h"
#include "base/log.h"
#include "base/paths.h"
#include "res/resource.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/gdi_handles.h"
#include "skin/image_control.h"
#include "skin/label.h"

namespace {

const int kWidth = 1241, kHeight = 680, kBatches = 9, kRounds = 100;
const int kLogBatches = 200, kLogCalls = 100;

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void MeasureLogCalls()
{
    const std::wstring folder = GetTempDir() + L"portico-log-bench\\";
    CreateDirTree(folder.c_str());
    SetLogFolder(folder);
    const std::wstring line =
        L"request tag 5 http://127.0.0.1:8080/ps.gif?…(212 chars): DOWNLOAD_OK, HTTP 200, 43 bytes, 12 ms";
    Log(line);  // the writer thread starts with the first line
    FlushLog(10000);
    std::vector<double> averages, singles;
    for (int batch = 0; batch < kLogBatches; ++batch) {
        const double start = Now();
        for (int i = 0; i < kLogCalls; ++i) Log(line);
        averages.push_back((Now() - start) / kLogCalls * 1e9);
        FlushLog(10000);
        // One call alone, as a screen makes it: the first into an empty queue wakes the writer.
        const double one = Now();
        Log(line);
        singles.push_back((Now() - one) * 1e9);
        FlushLog(10000);
    }
    SetLogFolder(L"");
    DeleteFileW((folder + L"Portico.log").c_str());
    DeleteFileW((folder + L"Portico.log.1").c_str());
    RemoveDirectoryW(folder.c_str());
    const Spread average = SpreadOf(averages), single = SpreadOf(singles);
    std::printf("log calls, %d batches of %d calls, and %d single calls: min / median / max\n", kLogBatches,
                kLogCalls, kLogBatches);
    std::printf("  a call within a batch (its average): %7.0f %7.0f %7.0f ns\n", average.min, average.median,
                average.max);
    std::printf("  a single call into an empty queue:   %7.0f %7.0f %7.0f ns\n", single.min, single.median,
                single.max);
}

}  // namespace

int main()
{
    HMODULE module = GetModuleHandleW(nullptr);
    // At the screen's DPI (LogPixels), as the login window is drawn there.
    const UINT dpi = WindowDpi(nullptr);
    CKTForm form;
    form.SetDpi(dpi);
    CKTImage background;
    background.SetDpi(dpi);
    background.LoadImage(module, IDP_KEY_TILE);
    background.transparentMode = false;
    background.marginLeft = background.marginTop = background.marginRight = background.marginBottom = 5;
    const RECT all = ScaleForDpi(RECT{0, 0, kWidth, kHeight}, dpi);
    const int width = all.right, height = all.bottom;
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
        controls[i].SetDpi(dpi);
        controls[i].LoadStateImages(module, buttons[i].normal, buttons[i].hover, buttons[i].hover);
        const RECT r = ScaleForDpi(buttons[i].rect, dpi);
        controls[i].SetRect(&r);
        form.AddControl(&controls[i]);
    }

    CKTLabel waiting;
    const RECT textRect = ScaleForDpi(RECT{395, 339, 715, 365}, dpi);
    waiting.SetDpi(dpi);
    waiting.SetRect(&textRect);
    waiting.SetTextColor(RGB(255, 255, 0), false);
    waiting.SetUnderline(TRUE, false);
    waiting.SetFontSize(26, 0, false);
    waiting.SetText(L"正在检测您的网络环境，请稍后...", false);
    form.AddControl(&waiting);

    CSkinImage target, source;
    target.Create(width, height, 32, false);
    source.Create(width, height, 32, false);
    CMemoryDC targetDC(nullptr), sourceDC(nullptr);
    CSelectObject selectTarget(targetDC.Get(), target.Bitmap());
    CSelectObject selectSource(sourceDC.Get(), source.Bitmap());

    form.Draw(targetDC.Get());  // warm up
    std::vector<double> paints, blits, ratios;
    for (int batch = 0; batch < kBatches; ++batch) {
        double start = Now();
        for (int i = 0; i < kRounds; ++i) form.Draw(targetDC.Get());
        GdiFlush();
        const double paint = (Now() - start) / kRounds * 1000;
        start = Now();
        for (int i = 0; i < kRounds; ++i)
            BitBlt(targetDC.Get(), 0, 0, width, height, sourceDC.Get(), 0, 0, SRCCOPY);
        GdiFlush();
        const double blit = (Now() - start) / kRounds * 1000;
        paints.push_back(paint);
        blits.push_back(blit);
        ratios.push_back(paint / blit);
    }
    // As a hover does it: one button shows another picture at each paint, and
    // its piece is painted anew.
    std::vector<double> hovers;
    for (int batch = 0; batch < kBatches; ++batch) {
        const double start = Now();
        for (int i = 0; i < kRounds; ++i) {
            controls[3].SetState(i % 2 ? BUTTON_STATE_NORMAL : BUTTON_STATE_HOVER, false);
            form.Draw(targetDC.Get());
        }
        GdiFlush();
        hovers.push_back((Now() - start) / kRounds * 1000);
    }
    controls[3].SetState(BUTTON_STATE_NORMAL, false);

    // The paint from kept pieces beside every control painted as it is.
    form.Draw(targetDC.Get());
    GdiFlush();
    CSkinImage direct;
    direct.Create(width, height, 32, false);
    {
        CMemoryDC directDC(nullptr);
        CSelectObject selectDirect(directDC.Get(), direct.Bitmap());
        for (CKTBaseControl* control : form.controls) control->Draw(directDC.Get());
        GdiFlush();
    }
    long long differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differing += std::memcmp(target.Bits() + y * target.Pitch() + x * 4,
                                     direct.Bits() + y * direct.Pitch() + x * 4, 4) != 0;
    const Spread paint = SpreadOf(paints), blit = SpreadOf(blits), ratio = SpreadOf(ratios), hover = SpreadOf(hovers);
    std::printf("%d x %d (%u DPI), %d batches of %d rounds: min / median / max of the batch averages\n", width, height,
                dpi, kBatches, kRounds);
    std::printf("  full paint of the login controls: %7.3f %7.3f %7.3f ms\n", paint.min, paint.median, paint.max);
    std::printf("  one plain BitBlt of the area:     %7.3f %7.3f %7.3f ms\n", blit.min, blit.median, blit.max);
    std::printf("  paint / blit:                     %7.2f %7.2f %7.2f   (goal <= 1.5)\n", ratio.min, ratio.median,
                ratio.max);
    std::printf("  a paint with one button changed:  %7.3f %7.3f %7.3f ms\n", hover.min, hover.median, hover.max);
    std::printf("  pixels unlike a paint of each control as it is: %lld of %lld\n", differing,
                (long long)width * height);
    MeasureLogCalls();
    return 0;
}
