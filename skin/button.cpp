/*
 * Shows a button through up to eight pictures and swaps them as the mouse moves and clicks. The
 * mouse handlers pass a state to SetState, which has ChooseButtonImage pick a slot and points
 * current at it; Draw paints whatever current points to, then the caption. SetEnabled moves
 * current as well, without touching state. Loading a picture also notes its resource id, so that
 * SetDpi can load it again at a new DPI.
 */
#include "skin/button.h"

namespace {
const BYTE kButtonAlpha = 254;
}

int ChooseButtonImage(int state, bool reapply, bool selected, const bool loaded[BUTTON_SLOT_COUNT])
{
    // Serves both sets, because hover and pressed sit 1 and 2 places after each set's normal slot.
    // A selected button (base 4) in the pressed state wants slot 6; if that is empty, a reapply
    // settles for 4 when loaded, and any other change gets BUTTON_NO_IMAGE.
    auto pick = [&](int normalSlot) {
        const int hoverSlot = normalSlot + BUTTON_HOVER, pressedSlot = normalSlot + BUTTON_PRESSED;
        int wanted = normalSlot;
        if (state == BUTTON_STATE_HOVER || state == BUTTON_STATE_RELEASED) wanted = hoverSlot;
        if (state == BUTTON_STATE_PRESSED) wanted = pressedSlot;
        if (loaded[wanted]) return wanted;
        // Showing the state again falls back to the set's normal picture.
        if (reapply && wanted != normalSlot && loaded[normalSlot]) return normalSlot;
        return int(BUTTON_NO_IMAGE);
    };
    // When the selected set yields nothing, the unselected one is tried with the same state:
    // pressed then asks for slot 2.
    if (selected) {
        const int slot = pick(BUTTON_SELECTED_NORMAL);
        if (slot != BUTTON_NO_IMAGE) return slot;
    }
    return pick(BUTTON_NORMAL);
}

CKTButton::CKTButton()
{
    className = L"CKTButton";
    autoWidth = false;
    textFormat = DT_CENTER;
}

bool CKTButton::OnLButtonDown(WPARAM, const POINT*)
{
    ::SetCursor(cursor);
    SetState(BUTTON_STATE_PRESSED, true);
    return false;
}

bool CKTButton::OnLButtonUp(WPARAM, const POINT*)
{
    ::SetCursor(cursor);
    SetState(BUTTON_STATE_RELEASED, true);
    return false;
}

bool CKTButton::OnMouseMove(WPARAM flags, const POINT* point)
{
    CKTLabel::OnMouseMove(flags, point);
    SetState(HitTest(point) ? BUTTON_STATE_HOVER : BUTTON_STATE_NORMAL, true);
    return false;
}

void CKTButton::SetState(int newState, bool redraw)
{
    // BUTTON_STATE_REAPPLY is never stored, so it gets past this test, while repeated moves over a
    // hovered button stop here.
    if (newState == state) return;
    const bool reapply = newState == BUTTON_STATE_REAPPLY;
    if (!reapply) state = newState;

    bool loaded[BUTTON_SLOT_COUNT];
    for (int i = 0; i < BUTTON_SLOT_COUNT; ++i) loaded[i] = !images[i].IsNull();
    const int slot = ChooseButtonImage(state, reapply, selected, loaded);
    // Without a matching picture the one on show stays, although state has already changed.
    if (slot != BUTTON_NO_IMAGE) current = &images[slot];

    const bool showsSelected = slot >= BUTTON_SELECTED_NORMAL;
    if (showsSelected && selectedColorSet)
        SetTextColor(selectedTextColor, true);
    else if (hoverEffect)
        SetTextColor(state == BUTTON_STATE_NORMAL ? normalTextColor : hoverTextColor, true);

    // A reapply repaints even when no picture was found; other changes need a slot.
    if (visible && enabled && redraw && (slot != BUTTON_NO_IMAGE || reapply)) Invalidate();
}

void CKTButton::SetEnabled(bool on, bool redraw)
{
    if (on) {
        if (selected && !selectedNormal.IsNull())
            current = &selectedNormal;
        else if (!normal.IsNull())
            current = &normal;
    } else {
        // The last resort, even when empty: an unselected button prefers disabled, a selected one
        // selectedDisabled and then selectedNormal.
        current = &normal;
        if (!selected) {
            if (!disabled.IsNull()) current = &disabled;
        } else if (!selectedDisabled.IsNull()) {
            current = &selectedDisabled;
        } else if (!selectedNormal.IsNull()) {
            current = &selectedNormal;
        }
    }
    CKTBaseControl::SetEnabled(on, redraw);
}

int CKTButton::GetImageWidth() const
{
    // An empty current slot gives way to the normal picture's size; 0 means that neither is
    // loaded.
    if (current && !current->IsNull()) return current->Width();
    return normal.IsNull() ? 0 : normal.Width();
}

int CKTButton::GetImageHeight() const
{
    if (current && !current->IsNull()) return current->Height();
    return normal.IsNull() ? 0 : normal.Height();
}

void CKTButton::LoadStateImages(HMODULE module, UINT normalId, UINT hoverId, UINT pressedId)
{
    imageModule = module;
    imageIds[BUTTON_NORMAL] = normalId;
    imageIds[BUTTON_HOVER] = hoverId;
    imageIds[BUTTON_PRESSED] = pressedId;
    // The normal picture alone sets pngImages, and Draw picks the blit for every slot by that
    // flag, so a button's pictures must all be of one kind.
    pngImages = LoadSkinImageForDpi(module, normal, normalId, dpi);
    LoadSkinImageForDpi(module, hover, hoverId, dpi);
    // Most buttons press with their hover picture: decoded once, copied.
    if (pressedId == hoverId)
        pressed.CopyFrom(hover);
    else
        LoadSkinImageForDpi(module, pressed, pressedId, dpi);
    current = &normal;
}

void CKTButton::LoadSlotImage(HMODULE module, ButtonImageSlot slot, UINT id)
{
    imageModule = module;
    imageIds[slot] = id;
    LoadSkinImageForDpi(module, images[slot], id, dpi);
}

void CKTButton::SetDpi(UINT value)
{
    if (SaneDpi(value) == dpi) return;
    // The loads below read dpi, so the base class has to take the new value first.
    CKTLabel::SetDpi(value);
    // Kept as an index because LoadStateImages resets current to normal: a button showing hover
    // gets 1 here and returns to slot 1 at the end.
    const ptrdiff_t showing = current ? current - images : BUTTON_NORMAL;
    if (imageIds[BUTTON_NORMAL]) LoadStateImages(imageModule, imageIds[BUTTON_NORMAL], imageIds[BUTTON_HOVER], imageIds[BUTTON_PRESSED]);
    for (int slot = BUTTON_DISABLED; slot < BUTTON_SLOT_COUNT; ++slot)
        if (imageIds[slot]) LoadSkinImageForDpi(imageModule, images[slot], imageIds[slot], dpi);
    current = &images[showing >= 0 && showing < BUTTON_SLOT_COUNT ? showing : BUTTON_NORMAL];
}

void CKTButton::Draw(HDC dc)
{
    if (!visible) return;
    if (current && !current->IsNull()) {
        const int w = GetImageWidth(), h = GetImageHeight();
        const int x = rect.left, y = rect.top, cx = rect.right - rect.left, cy = rect.bottom - rect.top;
        if (pngImages)
            current->AlphaBlit(dc, x, y, cx, cy, 0, 0, w, h, kButtonAlpha);
        else
            current->KeyBlit(dc, x, y, cx, cy, 0, 0, w, h);
    }
    if (!text.empty()) DrawLine(dc, keepChars, false);
}

unsigned long long CKTButton::PaintStamp()
{
    // A caption is drawn as a label's text; without one the label's font does not matter.
    const unsigned long long caption = text.empty() ? 1 : CKTLabel::PaintStamp();
    // An empty caption counts as 1 above so that it does not end here; a 0 from the label is
    // passed on.
    if (!caption) return 0;
    CPaintStamp stamp;
    stamp.Add(caption).Add(visible).Add(rect).Add(pngImages).Add(current);
    // Reloading a slot leaves its address unchanged, so the pointer alone would not reveal a new
    // picture.
    if (current) stamp.Add(current->Bitmap()).Add(current->Generation());
    return stamp.Value();
}

bool CKTButton::PaintsOpaque(const RECT&)
{
    return false;
}
