/*
 * Finds a controller's bootloader port with three timers: a single-shot restart delay that leads
 * to beginScan, a repeating scan that calls tick, and a single-shot timeout that stops everything
 * and emits timedOut. Each tick calls look(), which takes candidates from the configured function
 * (listedPorts() by default) and matches their USB text or listed name against the model. A port
 * listed without a description is named through BootloaderProber. The prober opens the port, sends
 * the identity query and caches the parsed reply by port name. keepOnly() drops the entries of
 * ports that left the listing.
 */
#include "engine/upgrade/bootloader_finder.h"

#include "engine/device/device_enumerator.h"
#include "engine/logging.h"
#include "engine/platform/platform.h"
#include "engine/upgrade/auto_upgrade.h"
#include "engine/upgrade/port_probe.h"

#include "engine/upgrade/bootloader_commands.h"

#include <QSerialPort>
#include <QTimer>

namespace {

// The maker's brand word: a port whose name holds it is a controller in application mode.
const QString kBrandWord = QStringLiteral("Quorvane");

} // namespace

// --- BootloaderProber ---

struct BootloaderProber::Probe
{
    // Created with the prober as parent and deleted later in finish(); the answer timer is its
    // child and goes with it.
    QSerialPort* serial = nullptr;
    // Every byte read since the query, so a reply split across several readyRead signals is parsed
    // whole.
    QByteArray received;
    QString fallbackName;
};

BootloaderProber::BootloaderProber(QObject* parent) : QObject(parent) {}

const char* BootloaderProber::whyNoBootloader(const SerialPortListing& info)
{
    if (!Platform::isBootloaderPortName(info.portName))
        return "not a bootloader port name";
    if (info.vendorId == 0 || info.productId == 0)
        return "no USB ids";
    // The brand word is searched case-sensitively in the display name PortProbe builds from maker,
    // description and port name.
    if (PortProbe::fallbackDisplayName(info.manufacturer, info.description, info.portName).contains(kBrandWord))
        return "application-mode device";
    return nullptr;
}

BootloaderProber::~BootloaderProber()
{
    // Probes still running are freed here; their serial ports are children of this object and are
    // destroyed with it.
    qDeleteAll(m_probes);
}

void BootloaderProber::probe(const SerialPortListing& info, const QString& fallbackName, const QString& openPort)
{
    const QString name = info.portName;
    // A port already being probed is skipped, and once two probes run, any further port waits for
    // a later listing.
    if (inFlight.contains(name) || inFlight.size() >= kMaxProbesInFlight)
        return;
    if (!openPort.isEmpty()) {
        // The open port may match the listed name, the system path, or a bare name that becomes
        // the path with /dev/ in front; probing it would reopen a port the caller is using.
        const QString location = info.systemLocation.isEmpty() ? name : info.systemLocation;
        if (openPort == name || openPort == location || QStringLiteral("/dev/") + openPort == location)
            return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto cached = cache.constFind(name);
    // probedAt is set at the start of a probe and again at its end, so a finished port is not
    // probed again until ten seconds after its probe ended; an invalid time does not block.
    if (cached != cache.constEnd() && cached->probedAt.isValid() && cached->probedAt.secsTo(now) < kProbeIntervalSecs)
        return;

    inFlight.insert(name);
    // Stamping the time before opening keeps a port that fails to open from being retried on every
    // scan; its entry keeps success false, so modelOf stays empty.
    cache[name].probedAt = now;

    auto* serial = new QSerialPort(this);
    serial->setPortName(info.systemLocation.isEmpty() ? name : info.systemLocation);
    serial->setBaudRate(115200, QSerialPort::AllDirections);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!serial->open(QIODevice::ReadWrite)) {
        qCDebug(lcUpgrade) << "probe of" << name << "cannot open:" << serial->errorString();
        inFlight.remove(name);
        serial->deleteLater();
        return;
    }

    auto* probe = new Probe;
    probe->serial = serial;
    probe->fallbackName = fallbackName;
    m_probes.insert(name, probe);

    // The timer is a child of the serial port, so it is destroyed when finish() has the port
    // deleted.
    auto* answerWindow = new QTimer(serial);
    answerWindow->setSingleShot(true);
    // On timeout the probe is finished with whatever has arrived, which may still parse as a
    // success.
    connect(answerWindow, &QTimer::timeout, this, [this, name] { finish(name, true); });
    connect(serial, &QSerialPort::readyRead, this, [this, name, probe, serial] {
        const QByteArray chunk = serial->readAll();
        probe->received += chunk;
        qCDebug(lcUpgrade) << "probe of" << name << "read" << PortProbe::hexDump(chunk, 200);
        // Finishing as soon as the collected bytes name a model avoids waiting out the window; a
        // timeout firing later is harmless because of the in-flight guard in finish().
        if (PortProbe::replyNamesModel(probe->received))
            finish(name, false);
    });
    serial->write(Bootloader::identityQuery());
    serial->flush();
    // The window starts after the query was written and flushed, so the 400 ms count from the
    // request.
    answerWindow->start(kProbeWindowMs);
    qCDebug(lcUpgrade) << "probing" << name << fallbackName;
}

void BootloaderProber::finish(const QString& portName, bool fromTimeout)
{
    // Ignores a second finish of the same probe, as when the timeout fires after a reply already
    // finished it.
    if (!inFlight.contains(portName))
        return;
    // take() removes the probe from m_probes so the destructor does not free it a second time.
    Probe* probe = m_probes.take(portName);
    const PortProbe::Reply reply = PortProbe::parseReply(probe ? probe->received : QByteArray());

    // operator[] recreates the entry if keepOnly() dropped it while the probe ran.
    Entry& entry = cache[portName];
    entry.model = reply.model;
    entry.version = reply.version;
    entry.probedAt = QDateTime::currentDateTimeUtc();
    entry.success = reply.success;
    qCDebug(lcUpgrade) << "probe of" << portName << "done, fromTimeout" << fromTimeout << "model" << entry.model
                       << "version" << entry.version << "success" << entry.success << "fallback"
                       << (probe ? probe->fallbackName : QString()) << "received"
                       << PortProbe::hexDump(probe ? probe->received : QByteArray(), 400);

    inFlight.remove(portName);
    if (probe) {
        // Disconnecting first keeps a queued readyRead from reaching the lambda, which holds the
        // raw Probe pointer deleted below.
        probe->serial->disconnect(this);
        if (probe->serial->isOpen())
            probe->serial->close();
        probe->serial->deleteLater();
        delete probe;
    }
    // identified is emitted only when the probe succeeded and found a model line.
    if (entry.success && !entry.model.isEmpty())
        emit identified(portName, entry.model);
}

QString BootloaderProber::modelOf(const QString& portName) const
{
    const auto cached = cache.constFind(portName);
    // A failed or unfinished probe yields empty, so the caller treats the port as unnamed.
    return cached != cache.constEnd() && cached->success ? cached->model : QString();
}

void BootloaderProber::keepOnly(const QSet<QString>& present)
{
    // A port still present keeps its entry, and with it the rate limit of its probes.
    for (auto it = cache.begin(); it != cache.end();) {
        // A port that vanishes and returns loses its rate-limit time with the entry and is probed
        // again at once.
        if (!present.contains(it.key()))
            it = cache.erase(it);
        else
            ++it;
    }
}

// --- BootloaderFinder ---

BootloaderFinder::BootloaderFinder(QObject* parent)
    : QObject(parent), m_candidates([this] { return listedPorts(); }), m_prober(new BootloaderProber(this))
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
    // The timeout also stops the scan timer, so found cannot follow timedOut.
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] {
        qCDebug(lcUpgrade) << "no bootloader of" << m_model << "found";
        stop();
        emit timedOut();
    });
}

void BootloaderFinder::setCandidates(Candidates candidates)
{
    // An empty function brings back the default listing, so look() always has something to call.
    m_candidates = candidates ? std::move(candidates) : Candidates([this] { return listedPorts(); });
}

QList<BootloaderFinder::Candidate> BootloaderFinder::listedPorts()
{
    QList<Candidate> candidates;
    QSet<QString> present;
    for (const SerialPortListing& info : DeviceEnumerator::instance().serialPorts()) {
        // Only ports accepted here count as present, so keepOnly() also drops the probe results of
        // ports now rejected.
        if (BootloaderProber::whyNoBootloader(info))
            continue;
        present.insert(info.portName);
        QString name = info.description;
        // The probe runs asynchronously, so modelOf is still empty on the scan that starts it; the
        // port becomes a candidate on a later scan, after a successful reply.
        if (name.isEmpty()) {
            m_prober->probe(info, PortProbe::fallbackDisplayName(info.manufacturer, info.description, info.portName));
            name = m_prober->modelOf(info.portName);
        }
        if (!name.isEmpty())
            candidates.append({info.portName, name});
    }
    m_prober->keepOnly(present);
    return candidates;
}

void BootloaderFinder::start(const QString& model, bool afterRestart)
{
    // Stopping first lets a second start begin afresh for the new model.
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
    // The timeout timer is left out because it only ever runs together with the scan timer.
    return m_restartTimer->isActive() || m_scanTimer->isActive();
}

void BootloaderFinder::beginScan()
{
    qCDebug(lcUpgrade) << "looking for the bootloader of" << m_model;
    emit scanStarted();
    // The timeout starts with the first scan, so with the default timing the search lasts 3 s of
    // waiting plus 20 s of scanning.
    m_timeoutTimer->start(AutoUpgrade::timing().scanTimeoutMs);
    m_scanTimer->start(AutoUpgrade::timing().scanMs);
}

QString BootloaderFinder::look() const
{
    // Only the bootloader of the model that was asked to restart takes its image.
    const QList<Candidate> candidates = m_candidates();
    // The listing is read once per look to find each candidate's USB description, maker and serial
    // number by port name.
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
        // The listed name is the fallback when the USB text does not name the bootloader or the
        // port is missing from this listing; for example, "ZRT-10 Bootloader" matches model
        // ZRT-10.
        if (named || AutoUpgrade::namesBootloaderOf(candidate.name, m_model))
            return candidate.portName;
    }
    return QString();
}

void BootloaderFinder::tick()
{
    const QString port = look();
    // A look that finds nothing, or that ends after the search was stopped, reports nothing.
    if (port.isEmpty() || !m_scanTimer->isActive())
        return;
    stop();
    QString location = port;
    // Among the listings with this port name, the last one with a system location gives the
    // location; without one, the port name serves.
    for (const SerialPortListing& listing : DeviceEnumerator::instance().serialPorts()) {
        if (listing.portName == port && !listing.systemLocation.isEmpty())
            location = listing.systemLocation;
    }
    qCDebug(lcUpgrade) << "bootloader found:" << port << location;
    emit found(port, location);
}
