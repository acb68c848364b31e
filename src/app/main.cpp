#include <QApplication>
#include <QLabel>
#include <QTimer>

// Until the application shell exists the program shows its name and version, then quits.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Music Archivist"));
    QApplication::setApplicationVersion(QStringLiteral(ARCHIVIST_VERSION));
    QLabel label(QStringLiteral("<h2>Music Archivist</h2><p>Version %1</p>").arg(QApplication::applicationVersion()));
    label.setAlignment(Qt::AlignCenter);
    label.setMinimumSize(360, 160);
    label.setWindowTitle(QApplication::applicationName());
    label.show();
    QTimer::singleShot(3000, &app, &QApplication::quit);
    return app.exec();
}
