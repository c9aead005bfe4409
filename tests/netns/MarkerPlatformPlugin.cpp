#include <QObject>

#include "MarkerPlugin.h"

PINGARNYA_MARKER_PLUGIN("platform")

// Found under platforms/ by the key "pgnmarker" (QT_QPA_PLATFORM=pgnmarker;offscreen, which
// falls back to offscreen once this one has come to nothing; QT_QPA_PLATFORM_PLUGIN_PATH,
// -platformpluginpath).
class TMarkerPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "MarkerKey.json")
};

#include "MarkerPlatformPlugin.moc"
