#include "context.h"
#include "generated.h"

namespace qlmr {

std::unique_ptr<AppContext> buildContext() {
    return buildContext(QByteArray(generated::appConfigJson()),
                        EmbeddedFiles(generated::embeddedEntries(), generated::embeddedEntryCount(),
                                      generated::embeddedBlob()),
                        QByteArray::fromRawData(reinterpret_cast<const char*>(generated::defaultIconPng()),
                                                static_cast<qsizetype>(generated::defaultIconPngSize())));
}

}  // namespace qlmr
