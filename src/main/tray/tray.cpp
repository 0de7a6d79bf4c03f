#include "tray.h"

#include "host/app_api.h"
#include "host/context.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdio>

namespace qlmr {
namespace {

const QString kMain = QStringLiteral("main");
const QString kTrayMenu = QStringLiteral("tray-menu");

// The first of the icon files (relative to the working folder) that loads, else the fallback.
QImage trayImage(const QImage& fallback) {
    for (const char* file : {"icons/icon.png", "icons/32x32.png"}) {
        QImage img(QString::fromLatin1(file));
        if (!img.isNull()) return img;
    }
    return fallback;
}

class TrayController final : public QObject {
public:
    TrayController(AppApi& app, const QImage& image) : QObject(qApp), app_(app), icon_(QIcon(QPixmap::fromImage(image))) {
        icon_.setToolTip(QStringLiteral("Quillamar"));
        QObject::connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) showMainWindow(app_);
            else if (r == QSystemTrayIcon::Context) openMenu();
        });
        icon_.show();
        // Deleted when the event loop ends: left to the application object's destruction, the
        // icon would outlive the widget it is drawn on and crash the exit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
    }

private:
    void openMenu() {
        // A tray menu that was closed comes back the next time.
        WindowRef* menu = app_.window(kTrayMenu);
        if (!menu) menu = app_.createWindow(trayMenuWindowDecl());
        if (!menu) return;
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
        const QPoint click = QCursor::pos() * dpr;
        // Above and to the left of the click point (the notification area sits at a screen edge),
        // kept on the screen.
        int x = click.x() - menu->outerWidth();
        int y = click.y() - menu->outerHeight();
        if (screen) {
            const QRect avail(screen->availableGeometry().topLeft() * dpr, screen->availableGeometry().size() * dpr);
            x = qBound(avail.left(), x < avail.left() ? click.x() : x, avail.right() - menu->outerWidth());
            y = qBound(avail.top(), y < avail.top() ? click.y() : y, avail.bottom() - menu->outerHeight());
        }
        menu->moveTo(x, y);
        menu->show();
        menu->setFocus();
        app_.emitAll(QStringLiteral("tray-menu-position"),
                     QJsonObject{{QStringLiteral("x"), click.x()}, {QStringLiteral("y"), click.y()}});
    }

    AppApi& app_;
    QSystemTrayIcon icon_;
};

}  // namespace

WindowDecl trayMenuWindowDecl() {
    WindowDecl d;
    d.loadWhenShown = true;
    d.label = kTrayMenu;
    d.url = QStringLiteral("/tray-menu");
    d.title = QStringLiteral("Quillamar");
    d.width = 236;
    d.height = 244;
    d.decorations = false;
    d.visible = false;
    d.focus = false;
    d.resizable = false;
    d.transparent = true;
    d.alwaysOnTop = true;
    d.skipTaskbar = true;
    return d;
}

std::optional<QString> setupTray(AppApi& app) {
    const QImage image = trayImage(app.context().defaultIcon);
    if (image.isNull()) return QStringLiteral("tray icon cannot be built: no usable icon image");
    // The icon shows as soon as a notification area starts.
    if (!app.notificationAreaAvailable()) {
        std::fputs("[tray] no notification area: the tray icon waits for one, and closing to the tray minimises the main window\n", stderr);
    }
    new TrayController(app, image);
    // The window is there from the start; its page loads when the menu first opens.
    WindowDecl menu = trayMenuWindowDecl();
    menu.loadWhenShown = !app.context().trayMenuAtStart;
    app.createWindow(menu);  // a failure here is ignored
    return std::nullopt;
}

void showMainWindow(AppApi& app) {
    if (WindowRef* w = app.window(kMain)) {
        w->show();
        w->unminimize();
        w->setFocus();
    }
}

void hideTrayMenu(AppApi& app) {
    if (WindowRef* w = app.window(kTrayMenu)) w->hide();
}

}  // namespace qlmr
