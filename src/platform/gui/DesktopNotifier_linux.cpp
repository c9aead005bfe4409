#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <map>
#include <set>

#include "platform/gui/DesktopNotifier.h"

namespace pingarnya {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

struct TDesktopNotifier::TChannel {
    QDBusConnection Bus{QString()};
    // By key: what the next notification of that key replaces, and whether a call of that key
    // waits for its id; if so, the newest call made meanwhile, sent once the id is there.
    struct TKeyed {
        uint LastId = 0;
        bool InFlight = false;
        bool HasNext = false;
        QString Summary, Body;
        bool Critical = false;
    };
    std::map<int, TKeyed> Keyed;
    // The ids the service gave the program's notifications, the newest KeptIds of them.
    std::set<uint> Ours;
    std::deque<uint> OursInOrder;
    int InFlight = 0;

    void Remember(uint AId) {
        if (!Ours.insert(AId).second) return;
        OursInOrder.push_back(AId);
        if (OursInOrder.size() > KeptIds) {
            Ours.erase(OursInOrder.front());
            OursInOrder.pop_front();
        }
    }
};

TDesktopNotifier::TDesktopNotifier(TTrayIcon*, QObject* AParent)
    : QObject(AParent), FChannel(std::make_unique<TChannel>()) {
    // The bus answered at start (ProgramStart), or is switched off for this run: connecting
    // does not wait here.
    FChannel->Bus = QDBusConnection::sessionBus();
    if (!FChannel->Bus.isConnected()) return;
    // Subscribing sends a match rule without waiting for its answer.
    FChannel->Bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                          SLOT(ActionInvoked(uint, QString)));
}

TDesktopNotifier::~TDesktopNotifier() = default;

int TDesktopNotifier::CallsInFlight() const { return FChannel->InFlight; }

void TDesktopNotifier::Notify(int AKey, const QString& ASummary, const QString& ABody,
                              bool ACritical) {
    if (!FChannel->Bus.isConnected()) return;
    uint replaces = 0;
    if (AKey > 0) {
        TChannel::TKeyed& keyed = FChannel->Keyed[AKey];
        if (keyed.InFlight) {
            // Sent now, it would not know the id to replace and would open a second
            // notification where the one should be updated.
            keyed.HasNext = true;
            keyed.Summary = ASummary;
            keyed.Body = ABody;
            keyed.Critical = ACritical;
            return;
        }
        keyed.InFlight = true;
        replaces = keyed.LastId;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification service's urgency hints: 1 normal, 2 critical (kept until dismissed).
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(ACritical ? 2 : 1));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("pingarnya"));
    call << QStringLiteral("Пингарня") << replaces
         << (ACritical ? QStringLiteral("network-error") : QStringLiteral("network-idle"))
         << ASummary << ABody << QStringList{QStringLiteral("default"), QStringLiteral("Show")}
         << hints << -1;
    ++FChannel->InFlight;
    auto* watcher = new QDBusPendingCallWatcher(FChannel->Bus.asyncCall(call, CallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, AKey](QDBusPendingCallWatcher* AWatcher) {
                --FChannel->InFlight;
                const QDBusPendingReply<uint> reply = *AWatcher;
                AWatcher->deleteLater();
                // No service, a refusal or a time-out: the notification is lost, nothing else.
                if (!reply.isError()) FChannel->Remember(reply.value());
                if (AKey <= 0) return;
                TChannel::TKeyed& keyed = FChannel->Keyed[AKey];
                keyed.InFlight = false;
                if (!reply.isError()) keyed.LastId = reply.value();
                if (!keyed.HasNext) return;
                keyed.HasNext = false;
                Notify(AKey, keyed.Summary, keyed.Body, keyed.Critical);
            });
}

void TDesktopNotifier::ActionInvoked(uint AId, const QString&) {
    if (FChannel->Ours.count(AId)) emit Clicked();
}

}  // namespace pingarnya
