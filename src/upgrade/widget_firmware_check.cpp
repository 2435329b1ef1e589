// The main window's firmware check (members of Widget): the identity of the
// connected controller, the once-per-connection look at its update file, and the
// offer of a newer release.
#include "app/widget.h"

#include "engine/net/download.h"
#include "engine/logging.h"
#include "device/serialport.h"
#include "engine/upgrade/auto_upgrade.h"
#include "engine/upgrade/bootloader_recognisers.h"
#include "engine/upgrade/download_server.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>

namespace {

QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

void Widget::rec_data(QByteArray data)
{
    const BootloaderRecognisers::Identity id = BootloaderRecognisers::recogniseIdentity(data);
    qCDebug(lcUpgrade).noquote() << "rec_data" << data.size() << "bytes:" << data.toHex(' ') << "marker" << id.marker;
    if (id.ignored) {
        qCDebug(lcUpgrade) << "rec_data: erase, acknowledgement or reset reply";
        return;
    }

    if (id.hasModel) {
        qCDebug(lcUpgrade) << "rec_data: model" << id.model;
        setDeviceModel(id.model);
    } else if (id.hasVersion) {
        qCDebug(lcUpgrade) << "rec_data: version" << id.version;
        deviceVersion = id.version;
    }

    const QString unknown = QStringLiteral("xx");
    if (firmwareCheckStarted || deviceModel == unknown || deviceVersion == unknown || !id.marker)
        return;
    firmwareCheckStarted = true;

    const int index = AutoUpgrade::checkIndexFor(deviceModel);
    if (index == 0) {
        qCDebug(lcUpgrade) << "rec_data: no update file for" << deviceModel;
        return;
    }

    const QUrl url = AutoUpgrade::updateFileUrl(index);
    qCDebug(lcUpgrade) << "rec_data: firmware check of" << deviceModel << deviceVersion << "at" << url;
    // The answer counts only for the controller it was asked for: after a disconnect or
    // an unplug the identity is unknown again, and an answer compared with that would
    // offer an upgrade to nobody in particular.
    const QString askedModel = deviceModel, askedVersion = deviceVersion;
    Download::get(
        url, this,
        [this, index, askedModel, askedVersion](const DownloadResult& result) {
            if (deviceModel != askedModel || deviceVersion != askedVersion) {
                qCDebug(lcUpgrade).noquote() << stamp() << "firmware check: the controller changed meanwhile";
                return;
            }
            handleFirmwareCheckReply(result, index);
        },
        DownloadServer::updateFileMaxBytes);
}

void Widget::handleFirmwareCheckReply(const DownloadResult& result, int modelIndex)
{
    if (!result.ok) {
        qCDebug(lcUpgrade).noquote() << stamp() << "firmware check failed:" << result.error;
        return;
    }

    const AutoUpgrade::UpdateFile file = AutoUpgrade::parseUpdateFile(result.body, modelIndex);
    qCDebug(lcUpgrade).noquote() << stamp() << "firmware check: device" << deviceModel << deviceVersion
                                 << "release" << file.release;
    emit send_mtd_version(deviceModel, file.release);

    if (!AutoUpgrade::isNewerMajorMinor(deviceVersion, file.release)) {
        qCDebug(lcUpgrade).noquote() << stamp() << "firmware check: no newer release";
        return;
    }
    const QString message = AutoUpgrade::offerText(modelIndex, deviceVersion, file.release, file.content);

    // A controller whose bootloader the scan cannot find is not restarted into it: it
    // would wait there without firmware. It is upgraded from the upgrade dialog instead.
    if (!AutoUpgrade::canUpgradeAutomatically(modelIndex)) {
        qCDebug(lcUpgrade).noquote() << stamp() << "firmware check:" << AutoUpgrade::modelName(modelIndex)
                                     << "is not upgraded automatically";
        return;
    }

    if (serialPort->upgradeForwarding) {
        qCDebug(lcUpgrade).noquote() << stamp() << "firmware check: the upgrade dialog holds the port, no offer";
        return;
    }

    QPointer<Widget> alive(this);
    QMessageBox box(QMessageBox::Information, tr("Update Available"), message, QMessageBox::Ok | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText); // version and release notes come from outside
    const int answer = box.exec();
    if (!alive || answer != QMessageBox::Ok) {
        qCDebug(lcUpgrade).noquote() << stamp() << "firmware check: offer declined";
        return;
    }

    offeredDeviceModel = deviceModel;
    offeredDeviceVersion = deviceVersion;
    setDeviceModel(QStringLiteral("xx"));
    deviceVersion = QStringLiteral("xx");
    autoUpgradeModelIndex = modelIndex;

    const QUrl url = AutoUpgrade::imageUrl(modelIndex, file.release);
    qCDebug(lcUpgrade).noquote() << stamp() << "firmware check: downloading" << url.toString();
    Download::get(
        url, this, [this](const DownloadResult& result) { startAutoUpgradeByName(result); },
        DownloadServer::firmwareImageMaxBytes);
}
