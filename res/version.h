#pragma once

// The one place the client's version lives. The resource script's VERSIONINFO,
// the code (CLIENT_VERSION) and the installer's version file all read it.
// Each part stays a single digit: the remote version file is compared with its
// dots removed, so 3.0.0.1 must read as 3001.
#define PORTICO_VERSION_MAJOR 3
#define PORTICO_VERSION_MINOR 0
#define PORTICO_VERSION_PATCH 0
#define PORTICO_VERSION_BUILD 0

#define PORTICO_STRINGIZE_(x) #x
#define PORTICO_STRINGIZE(x) PORTICO_STRINGIZE_(x)

#define PORTICO_VERSION_TEXT                                                        \
    PORTICO_STRINGIZE(PORTICO_VERSION_MAJOR) "." PORTICO_STRINGIZE(PORTICO_VERSION_MINOR) "." \
    PORTICO_STRINGIZE(PORTICO_VERSION_PATCH) "." PORTICO_STRINGIZE(PORTICO_VERSION_BUILD)

#define CLIENT_VERSION                                                                \
    (PORTICO_VERSION_MAJOR * 1000 + PORTICO_VERSION_MINOR * 100 + PORTICO_VERSION_PATCH * 10 + \
     PORTICO_VERSION_BUILD)
