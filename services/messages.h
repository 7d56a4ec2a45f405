#pragma once

#include <windows.h>

// The client's private window messages. Every sender posts; none sends.
const UINT WM_OPEN_GAME_FORM     = WM_USER + 200;  // login window: open the game window
const UINT WM_CLOSE_CLIENT       = WM_USER + 201;  // login window: destroy itself, ending the client
const UINT WM_TRAY_NOTIFY        = WM_USER + 204;  // game window: its tray icon was clicked
const UINT WM_CONFIRM_EXIT       = WM_USER + 206;  // login window: ask, then quit
const UINT WM_OPEN_QQ_LOGIN_FORM = WM_USER + 207;  // login window: open the account popup (lParam: kind)
const UINT WM_CACHE_CLEARED      = WM_USER + 210;  // game window: the cache-cleaning thread is done

// Our own: a screen closes itself once the browser event that asked for it has
// returned; and the screens created on demand whose windows are gone are freed.
// Any program can post these too: neither carries anything but the request, and
// each screen acts only on what it asked for itself.
const UINT WM_CLOSE_FORM         = WM_USER + 211;
const UINT WM_RELEASE_FORM       = WM_USER + 212;
// From a second normal start of the client: show the screen that is in use.
const UINT WM_BRING_FORWARD      = WM_USER + 213;
// The login window to itself, once its first picture is up: create the page's control and load it.
const UINT WM_LOAD_LOGIN_PAGE    = WM_USER + 214;
// From the version check's worker: the upgrade did not go on, the login screen may come back.
const UINT WM_SHOW_LOGIN_SCREEN  = WM_USER + 220;

// From the download workers to the login window, about the upgrade: a version
// is worth offering, the updater download moved on, it ended. They carry
// nothing; what they are about is looked up.
const UINT WM_UPDATE_OFFERED     = WM_USER + 230;
const UINT WM_UPDATE_PROGRESS    = WM_USER + 231;
const UINT WM_UPDATE_ENDED       = WM_USER + 232;

static_assert(WM_OPEN_GAME_FORM == 1224 && WM_CLOSE_CLIENT == 1225 && WM_TRAY_NOTIFY == 1228 &&
                  WM_CONFIRM_EXIT == 1230 && WM_OPEN_QQ_LOGIN_FORM == 1231 && WM_CACHE_CLEARED == 1234,
              "other programs post these values");
