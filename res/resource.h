#pragma once

// Resource ids of the client executable. Shared by the resource script and the code.

// Strings
#define IDS_APP_TITLE       103   // window title
#define IDS_WINDOW_CLASS    109   // the one window class every top-level window uses

// Menus and their commands
#define IDM_GAME_SETTINGS   149   // drop-down under the game window's settings button
#define IDM_TRAY            156   // the tray icon's menu
#define ID_SETTINGS_REFRESH 32774
#define ID_SETTINGS_CLEAR_CACHE 32778
#define ID_SETTINGS_FULL_SCREEN 32790
#define ID_SETTINGS_ZOOM_IN     32791
#define ID_SETTINGS_ZOOM_OUT    32792
#define ID_SETTINGS_ZOOM_RESET  32793
#define ID_SETTINGS_MUTE        32794
#define ID_SETTINGS_MUTE_HIDDEN 32795
#define ID_SETTINGS_HIDE        32796
#define ID_TRAY_OPEN        32781
#define ID_TRAY_EXIT        32782

// Icon
#define IDI_GAME            151

// Skin images (custom type "PNG")
#define IDP_BACKDROP            170
#define IDP_KEY_TILE            183
#define IDP_GAME_TRAY           184
#define IDP_GAME_TRAY_HOVER     185
#define IDP_GAME_CLOSE          186
#define IDP_GAME_CLOSE_HOVER    187
#define IDP_LOGIN_CLOSE         188
#define IDP_LOGIN_CLOSE_HOVER   189
#define IDP_LOGIN_FORUM         190
#define IDP_LOGIN_FORUM_HOVER   191
#define IDP_LOGIN_MIN           192
#define IDP_LOGIN_MIN_HOVER     193
#define IDP_LOGIN_SITE          194
#define IDP_LOGIN_SITE_HOVER    195
#define IDP_LOGIN_START         196
#define IDP_LOGIN_START_HOVER   197
#define IDP_LOGIN_PAY           198
#define IDP_LOGIN_PAY_HOVER     199
#define IDP_LOGIN_SERVICE       200
#define IDP_LOGIN_SERVICE_HOVER 201
#define IDP_GAME_FORUM          202
#define IDP_GAME_FORUM_HOVER    203
#define IDP_GAME_ICON           204
#define IDP_GAME_RESTORE        205
#define IDP_GAME_RESTORE_HOVER  206
#define IDP_GAME_MIN            207
#define IDP_GAME_MIN_HOVER      208
#define IDP_GAME_MAX            209
#define IDP_GAME_MAX_HOVER      210
#define IDP_GAME_SITE           211
#define IDP_GAME_SITE_HOVER     212
#define IDP_GAME_PAY            213
#define IDP_GAME_PAY_HOVER      214
#define IDP_GAME_SERVICE        215
#define IDP_GAME_SERVICE_HOVER  216
#define IDP_GAME_SETTINGS       217
#define IDP_GAME_SETTINGS_HOVER 218
#define IDP_GAME_TITLEBAR       219
#define IDB_KEY_TILE            220   // bitmap resource, same tile as 183
#define IDP_POPUP_TITLEBAR      221
#define IDP_POPUP_FRAME_SIDE    222
#define IDP_POPUP_FRAME_BOTTOM  223
#define IDP_POPUP_CLOSE         224
#define IDP_POPUP_CLOSE_HOVER   225
#define IDP_LOGIN_REGISTER      226
#define IDP_LOGIN_REGISTER_HOVER 227

// Every skin picture above is also drawn for displays at 150 % and 200 %
// (res/skin/150, res/skin/200). A picture's larger siblings sit a fixed step
// above its own id, so any id leads to its set by IDP_AT_SCALE alone.
#define IDP_SCALE_STEP          1000
#define IDP_SET_100             0     // set numbers, smallest first
#define IDP_SET_150             1
#define IDP_SET_200             2
#define IDP_AT_SCALE(id, set)   ((id) + (set) * IDP_SCALE_STEP)
