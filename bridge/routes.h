// The bridge's route table: every endpoint with its handler and failure reply.
#pragma once

#include "bridge/server.h"

namespace hisabot::bridge {

Routes bridgeRoutes();

}  // namespace hisabot::bridge
