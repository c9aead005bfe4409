// The StatusNotifierItem watcher of a desktop's tray, as panels run it, on the session bus:
// with it there, the program's tray icon is a StatusNotifierItem on that bus, and each change
// of the icon is a NewIcon signal a bus monitor can count. Registers itself as the host too,
// so the program sees a tray; ends when the bus goes away or on SIGTERM.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <cstdio>

class TWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    QStringList Items() const { return FItems; }
    bool HostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& AService) {
        FItems << AService;
        emit StatusNotifierItemRegistered(AService);
        std::printf("registered %s\n", qPrintable(AService));
        std::fflush(stdout);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& AService);
    void StatusNotifierItemUnregistered(const QString& AService);
    void StatusNotifierHostRegistered();

private:
    QStringList FItems;
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    TWatcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllContents) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot take org.kde.StatusNotifierWatcher\n");
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    return application.exec();
}

#include "TrayWatcher.moc"
