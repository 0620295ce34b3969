// The bridge's route table: every endpoint with its handler and failure reply.
#pragma once

#include "bridge/server.h"

namespace hisabot::bridge {

// Every handler is bound to `services`, which must outlive the routes.
Routes bridgeRoutes(runtime::Services& services);

}  // namespace hisabot::bridge
