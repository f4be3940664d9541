// The route table of the server.
#pragma once

#include "http/router.h"

namespace app {

// The router with every route of the server, each behind its access check.
http::Router buildRouter();

}  // namespace app
