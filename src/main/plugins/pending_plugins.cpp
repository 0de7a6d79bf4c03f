// Plugins whose commands are not built yet: registered in their place so that the order holds;
// every call answers "Command … not found".
#include "plugins.h"

namespace qlmr {
namespace {

class NamedPlugin final : public Plugin {
public:
    explicit NamedPlugin(QString name) : name_(std::move(name)) {}
    QString name() const override { return name_; }
    bool handle(AppApi&, const QString&, const Invocation&, const AclDecision&) override { return false; }

private:
    QString name_;
};

}  // namespace

std::unique_ptr<Plugin> makeHttpPlugin() { return std::make_unique<NamedPlugin>(QStringLiteral("http")); }
std::unique_ptr<Plugin> makeFsPlugin() { return std::make_unique<NamedPlugin>(QStringLiteral("fs")); }
std::unique_ptr<Plugin> makeDialogPlugin() { return std::make_unique<NamedPlugin>(QStringLiteral("dialog")); }
std::unique_ptr<Plugin> makeSqlPlugin() { return std::make_unique<NamedPlugin>(QStringLiteral("sql")); }
std::unique_ptr<Plugin> makeUpdaterPlugin() { return std::make_unique<NamedPlugin>(QStringLiteral("updater")); }
std::unique_ptr<Plugin> makeVaultPlugin() { return std::make_unique<NamedPlugin>(QStringLiteral("vault")); }

}  // namespace qlmr
