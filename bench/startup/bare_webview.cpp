// The reference for the start-up benchmark: the least a Qt WebEngine window can do.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1180, 760);
    view.load(QUrl(QStringLiteral("data:text/html,<!doctype html><title>bare</title>")));
    view.show();
    return app.exec();
}
