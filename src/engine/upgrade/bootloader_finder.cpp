#include "engine/upgrade/bootloader_finder.h"

#include "engine/device/device_enumerator.h"
#include "engine/logging.h"
#include "engine/platform/platform.h"
#include "engine/upgrade/auto_upgrade.h"
#include "engine/upgrade/port_probe.h"

#include <QTimer>

namespace {

// The maker's brand word: a port whose name holds it is a controller in application mode.
const QString kBrandWord = QStringLiteral("Quorvane");

} // namespace

BootloaderFinder::BootloaderFinder(QObject* parent) : QObject(parent), m_candidates(&BootloaderFinder::listedPorts)
{
    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    m_restartTimer->setTimerType(Qt::PreciseTimer);
    m_scanTimer = new QTimer(this);
    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setTimerType(Qt::PreciseTimer);
    connect(m_restartTimer, &QTimer::timeout, this, &BootloaderFinder::beginScan);
    connect(m_scanTimer, &QTimer::timeout, this, &BootloaderFinder::tick);
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] {
        qCDebug(lcUpgrade) << "no bootloader of" << m_model << "found";
        stop();
        emit timedOut();
    });
}

void BootloaderFinder::setCandidates(Candidates candidates)
{
    m_candidates = candidates ? std::move(candidates) : Candidates(&BootloaderFinder::listedPorts);
}

QList<BootloaderFinder::Candidate> BootloaderFinder::listedPorts()
{
    QList<Candidate> candidates;
    for (const SerialPortListing& info : DeviceEnumerator::instance().serialPorts()) {
        if (!Platform::isBootloaderPortName(info.portName) || info.vendorId == 0 || info.productId == 0)
            continue;
        if (PortProbe::fallbackDisplayName(info.manufacturer, info.description, info.portName).contains(kBrandWord))
            continue;
        candidates.append({info.portName, info.description});
    }
    return candidates;
}

void BootloaderFinder::start(const QString& model, bool afterRestart)
{
    stop();
    m_model = model;
    if (afterRestart)
        m_restartTimer->start(AutoUpgrade::timing().preparingMs);
    else
        beginScan();
}

void BootloaderFinder::stop()
{
    m_restartTimer->stop();
    m_scanTimer->stop();
    m_timeoutTimer->stop();
}

bool BootloaderFinder::isRunning() const
{
    return m_restartTimer->isActive() || m_scanTimer->isActive();
}

void BootloaderFinder::beginScan()
{
    qCDebug(lcUpgrade) << "looking for the bootloader of" << m_model;
    emit scanStarted();
    m_timeoutTimer->start(AutoUpgrade::timing().scanTimeoutMs);
    m_scanTimer->start(AutoUpgrade::timing().scanMs);
}

QString BootloaderFinder::look() const
{
    // Only the bootloader of the model that was asked to restart takes its image.
    const QList<Candidate> candidates = m_candidates();
    const QList<SerialPortListing> ports = DeviceEnumerator::instance().serialPorts();
    for (const Candidate& candidate : candidates) {
        if (candidate.portName.isEmpty())
            continue;
        bool named = false;
        for (const SerialPortListing& listing : ports) {
            if (listing.portName != candidate.portName)
                continue;
            const QString info = listing.description + QLatin1Char(' ') + listing.manufacturer + QLatin1Char(' ')
                                 + listing.serialNumber;
            named = AutoUpgrade::namesBootloaderOf(info, m_model);
            break;
        }
        if (named || AutoUpgrade::namesBootloaderOf(candidate.name, m_model))
            return candidate.portName;
    }
    return QString();
}

void BootloaderFinder::tick()
{
    const QString port = look();
    if (port.isEmpty() || !m_scanTimer->isActive())
        return;
    stop();
    QString location = port;
    for (const SerialPortListing& listing : DeviceEnumerator::instance().serialPorts()) {
        if (listing.portName == port && !listing.systemLocation.isEmpty())
            location = listing.systemLocation;
    }
    qCDebug(lcUpgrade) << "bootloader found:" << port << location;
    emit found(port, location);
}
