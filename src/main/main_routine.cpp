#include "main_routine.h"

#include "commands/commands.h"
#include "commands/db_path.h"
#include "host/loop_exit.h"
#include "host/scheme.h"
#include "host/single_instance.h"
#include "plugins/plugins.h"
#include "tray/tray.h"

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace qlmr {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// Linux limits thread names to 15 characters.
constexpr const char* kContextThreadName = "gen-app-context";

const QString kStartFailure = QStringLiteral("启动应用程序失败: ");

[[noreturn]] void fail(const QString& message) {
    const QByteArray line = (message + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    std::_Exit(101);
}

// While the toolkit application is made: the toolkit ends the process itself (abort) when it finds
// no display, so its fatal message is taken over and start-up fails like every other start-up
// failure. Its warnings about the display go with that message rather than before the sentence.
QtMessageHandler toolkitHandler = nullptr;
QStringList& displayWarnings() {
    static QStringList warnings;
    return warnings;
}
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) fail(kStartFailure + (displayWarnings() + QStringList{message.trimmed()}).join(QStringLiteral("; ")));
    if (type != QtDebugMsg && context.category && QByteArray(context.category).startsWith("qt.qpa")) {
        displayWarnings() << message.trimmed();
        return;
    }
    toolkitHandler(type, context, message);
}

std::unique_ptr<QApplication> makeToolkitApp(int& argc, char** argv) {
    toolkitHandler = qInstallMessageHandler(&startupMessages);
    auto qtApp = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    for (const QString& w : displayWarnings()) qInfo().noquote() << w;
    displayWarnings().clear();
    return qtApp;
}

// True when OpenGL is there only as a software rasterizer (no GPU: virtual machines, remote or
// virtual displays), or not at all.
bool openGlIsSoftware() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return true;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    context.doneCurrent();
    return name.isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast") ||
           name.contains("software");
}

}  // namespace

std::unique_ptr<Runtime> buildRuntime(HostConfig config, std::unique_ptr<AppContext> context) {
    registerAppScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The process arguments have no effect, not even on the toolkit.
    static int argc = 1;
    static char programName[] = "quillamar";
    static char* argv[] = {programName, nullptr};
    auto rt = std::make_unique<Runtime>();
    rt->qtApp = makeToolkitApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Before the web profile is opened: a second copy hands over to the running one and ends.
    if (const auto folder = systemPlatform().baseDir(BaseDir::AppLocalData, context->identifier)) {
        rt->instance = SingleInstance::claim(*folder);
        if (rt->instance->role() == SingleInstance::Role::HandedOver) return rt;
    }
    // Emulated OpenGL costs the main thread far more than the scene graph's own software renderer
    // when it shows the web views, and the main thread also serves every IPC call.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && openGlIsSoftware()) {
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    }
    rt->app = std::make_unique<App>(std::move(context), std::move(config), systemPlatform());
    rt->app->initialize();
    if (rt->instance) {
        App* app = rt->app.get();
        rt->instance->onShowRequest([app] { showMainWindow(*app); });
    }
    return rt;
}

Runtime::~Runtime() {
    app.reset();
    if (instance) instance->stopListening();
    qtApp.reset();
    instance.reset();
}

HostConfig configureHost() {
    HostConfig config;
    config.plugins.push_back(makeHttpPlugin());
    config.plugins.push_back(makeFsPlugin());
    config.plugins.push_back(makeOpenerPlugin());
    config.plugins.push_back(makeDialogPlugin());
    // The SQL plugin opens the one database prepare_db_path hands out, and nothing else.
    config.plugins.push_back(makeSqlPlugin(&databaseSqlTarget));
    config.plugins.push_back(makeUpdaterPlugin());
    config.plugins.push_back(makeProcessPlugin());
    config.plugins.push_back(makeEventPlugin());
    config.plugins.push_back(makeWindowPlugin());
    config.plugins.push_back(makeAppPlugin());
    config.plugins.push_back(makeVaultPlugin());
    config.invokeHandler = &invokeHandler;
    config.setup = &setupTray;
    config.windowEventHook = &onWindowEvent;
    return config;
}

int mainRoutine(const StartupHooks& hooks) {
    HostConfig config = configureHost();

    std::unique_ptr<AppContext> context;
    std::optional<std::string> contextError;
    const auto threadError = hooks.runOnThread(kContextThreadName, kContextStack, [&] {
        try {
            context = hooks.buildContext();
            if (!context) throw std::runtime_error("no context");
        } catch (const std::exception& e) {
            contextError = e.what();
        } catch (...) {
            contextError = "unknown error";
        }
    });
    if (threadError) fail(QStringLiteral("unable to create thread with 8MiB stack: ") + threadError->description());
    if (contextError) {
        fail(QStringLiteral("the generated application context failed during creation: ") +
             QString::fromStdString(*contextError));
    }

    std::unique_ptr<Runtime> runtime;
    try {
        runtime = hooks.buildApp(std::move(config), std::move(context));
    } catch (const std::exception& e) {
        fail(kStartFailure + QString::fromUtf8(e.what()));
    }
    if (!runtime->app) {
        std::fputs("[instance] the program is running already: its main window was shown\n", stderr);
        return 0;
    }

    App* app = runtime->app.get();
    QTimer::singleShot(0, app, [app] {
        if (auto err = app->onReady()) fail(QStringLiteral("Failed to setup app: ") + *err);
    });
    openLoopExitGate();
    const int status = QApplication::exec();
    closeLoopExitGate();
    return status;
}

}  // namespace qlmr
