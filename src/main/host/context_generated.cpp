/*
 * Supplies the context from the data compiled into the executable. The end-to-end build also
 * passes the configuration through withRunPorts before parsing it. It then fills the test-only
 * context fields from environment variables.
 */
#include "context.h"
#include "generated.h"

#ifdef QLMR_RUN_PORTS
#include "run_ports.h"
#endif

namespace qlmr {

std::unique_ptr<AppContext> buildContext() {
    QByteArray config(generated::appConfigJson());
#ifdef QLMR_RUN_PORTS
    // The end-to-end variant: its local servers listen on ports chosen per run.
    config = withRunPorts(config, qgetenv(kRunPortsVariable));
#endif
    auto ctx = buildContext(config,
                            EmbeddedFiles(generated::embeddedEntries(), generated::embeddedEntryCount(),
                                          generated::embeddedBlob()),
                            QByteArray::fromRawData(reinterpret_cast<const char*>(generated::defaultIconPng()),
                                                    static_cast<qsizetype>(generated::defaultIconPngSize())));
#ifdef QLMR_RUN_PORTS
    ctx->pageScript = endpointsScript(ctx->operatorEndpoints);
    bool ok = false;
    const int deadline = qEnvironmentVariableIntValue(kHttpDeadlineVariable, &ok);
    // Only a positive integer replaces the 60 s default: "0" or "abc" keep it.
    if (ok && deadline > 0) ctx->httpAnswerDeadlineMs = deadline;
    // Only the exact text 1 turns it on; "true" does not.
    ctx->trayMenuAtStart = qgetenv(kTrayMenuAtStartVariable) == "1";
#endif
    return ctx;
}

}  // namespace qlmr
