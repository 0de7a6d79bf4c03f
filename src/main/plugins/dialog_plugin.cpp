#include "host/args.h"
#include "platform/paths.h"
#include "host/app_api.h"
#include "host/context.h"
#include "host/permissions.h"
#include "platform/platform.h"
#include "plugins.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace qlmr {
namespace {

struct SaveOptions {
    QString title;
    QString defaultPath;
    QStringList nameFilters;  // "JSON (*.json *.vaskmoorgacha.json)"
};

// Reads {defaultPath?, filters?: [{name, extensions}], title?}; rejects and answers nullopt on a
// mistyped field.
std::optional<SaveOptions> readSaveOptions(const Invocation& inv, const QString& command, const QJsonObject& o) {
    const auto wrong = [&](const QString& key, const QJsonValue& v, const char* expected) {
        inv.responder->reject(argumentError(command, QStringLiteral("options"), key + QStringLiteral(": ") + typeMismatch(v, expected)));
        return std::nullopt;
    };
    const auto text = [&](const QString& key, QString* out) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) return true;
        if (!v.isString()) return false;
        *out = v.toString();
        return true;
    };
    SaveOptions opts;
    if (!text(QStringLiteral("title"), &opts.title)) return wrong(QStringLiteral("title"), o.value(QStringLiteral("title")), "a string");
    if (!text(QStringLiteral("defaultPath"), &opts.defaultPath)) {
        return wrong(QStringLiteral("defaultPath"), o.value(QStringLiteral("defaultPath")), "a string");
    }
    if (const auto problem = pathProblem(opts.defaultPath)) {
        inv.responder->reject(argumentError(command, QStringLiteral("options"), QStringLiteral("defaultPath: ") + *problem));
        return std::nullopt;
    }
    const QJsonValue filters = o.value(QStringLiteral("filters"));
    if (filters.isUndefined() || filters.isNull()) return opts;
    if (!filters.isArray()) return wrong(QStringLiteral("filters"), filters, "a sequence");
    for (const QJsonValue& f : filters.toArray()) {
        const QJsonValue name = f.toObject().value(QStringLiteral("name"));
        const QJsonValue extensions = f.toObject().value(QStringLiteral("extensions"));
        if (!name.isString()) return wrong(QStringLiteral("filters.name"), name, "a string");
        if (!extensions.isArray()) return wrong(QStringLiteral("filters.extensions"), extensions, "a sequence");
        QStringList patterns;
        for (const QJsonValue& e : extensions.toArray()) {
            if (!e.isString()) return wrong(QStringLiteral("filters.extensions"), e, "a string");
            patterns << (e.toString() == QLatin1String("*") ? QStringLiteral("*") : QStringLiteral("*.") + e.toString());
        }
        opts.nameFilters << name.toString() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return opts;
}

// "plugin:dialog|save" {options: {defaultPath?, filters?, title?}} (or the options themselves):
// answers the chosen absolute path, or null when the user cancels. The chosen file joins the file
// scope for the rest of the process, so the write that follows succeeds wherever the user saved.
class DialogPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("dialog"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command != QLatin1String("save")) return false;
        const QJsonValue wrapped = inv.args.value(QStringLiteral("options"));
        if (!wrapped.isUndefined() && !wrapped.isNull() && !wrapped.isObject()) {
            inv.responder->reject(argumentError(command, QStringLiteral("options"), typeMismatch(wrapped, "a map")));
            return true;
        }
        const auto opts = readSaveOptions(inv, command, wrapped.isObject() ? wrapped.toObject() : inv.args);
        if (!opts) return true;

        // A bare file name is proposed in the Downloads folder, which the file scope admits anyway.
        QString startDir = QDir::homePath();
        if (auto downloads = app.platform().baseDir(BaseDir::Download, app.context().identifier)) {
            if (QFileInfo(fromFsPath(*downloads)).isDir()) startDir = fromFsPath(*downloads);
        }
        QString startName;
        if (!opts->defaultPath.isEmpty()) {
            const QFileInfo info(QDir(startDir), opts->defaultPath);
            if (info.isDir()) {
                startDir = info.absoluteFilePath();
            } else {
                startDir = info.absolutePath();
                startName = info.fileName();
            }
        }

        // The widget form of the dialog: the same on every desktop, and it can be driven in tests.
        auto* dialog = new QFileDialog(app.nativeWidget(inv.windowLabel), opts->title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!opts->nameFilters.isEmpty()) dialog->setNameFilters(opts->nameFilters);
        dialog->setDirectory(startDir);
        if (!startName.isEmpty()) dialog->selectFile(startName);

        const ResponderPtr responder = inv.responder;
        FileScope* scope = &app.fileScope();
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, responder, scope](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result != QDialog::Accepted || files.isEmpty()) {
                responder->resolve(QJsonValue::Null);
                return;
            }
            const QString chosen = QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath());
            scope->admit(toFsPath(chosen));
            responder->resolve(chosen);
        });
        // Gone with its window before an answer: the page is told the user chose nothing.
        QObject::connect(dialog, &QObject::destroyed, [responder] { responder->resolve(QJsonValue::Null); });
        // Window-modal and asynchronous: no nested event loop runs inside this call.
        dialog->open();
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeDialogPlugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace qlmr
