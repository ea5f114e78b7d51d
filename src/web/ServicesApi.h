#pragma once
// GET /api/services: each configured weather network, when it last took an
// upload and its last failure (processing/ServiceStatus.h). The states come
// from the sinks through a function, so the page knows nothing of them.

#include <functional>
#include <vector>

#include "processing/ServiceStatus.h"
#include "web/HttpServer.h"

namespace web {

using ServiceStatesSource = std::function<std::vector<processing::ServiceState>()>;

// The answer: the JSON, an empty list when no service is configured.
HttpResponse ServicesAnswer(const ServiceStatesSource& states);

} // namespace web
