#include "browser/web_notify.h"

// The handlers go with the source; the objects they point to are not touched.
CWebNotify::~CWebNotify() = default;
