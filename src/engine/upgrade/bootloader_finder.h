#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QSerialPort;
class QTimer;
struct SerialPortListing;

// Asks ports that do not say what they are (no USB description) who they are: opens
// one briefly, sends the bootloader's identity query and reads the model line of the
// answer. Opening a port toggles its lines, which resets many boards: at most two
// probes run at once, a port is probed at most once every ten seconds, and an answer
// has 400 ms to come.
class BootloaderProber : public QObject
{
    Q_OBJECT

public:
    // What a probe found out.
    struct Entry
    {
        QString model;      // the reply line holding the model, empty when none
        QString version;    // version text of the reply, trimmed
        QDateTime probedAt; // UTC: start of the last probe, then its end
        bool success = false;
    };

    static constexpr int kProbeWindowMs = 400;
    static constexpr int kProbeIntervalSecs = 10;
    static constexpr int kMaxProbesInFlight = 2;

    explicit BootloaderProber(QObject* parent = nullptr);
    ~BootloaderProber() override;

    // Why a listed port cannot be a bootloader: its name is not one a bootloader
    // enumerates under, it has no USB ids, or it is a controller in application mode
    // (the brand word in its name). Null when it may be one.
    static const char* whyNoBootloader(const SerialPortListing& info);

    // Starts a probe of the listed port unless a limit applies or it is `openPort`, the
    // port its caller holds open (by name or path). `fallbackName` goes to the debug log.
    void probe(const SerialPortListing& info, const QString& fallbackName, const QString& openPort = QString());
    // The model a probe of the port found, empty when none (yet).
    QString modelOf(const QString& portName) const;
    // Forgets the results of every port not in `present`.
    void keepOnly(const QSet<QString>& present);

    QHash<QString, Entry> cache;  // by port name, probed or being probed
    QSet<QString> inFlight;       // port names with a probe running

signals:
    // A probe found the model line of a port.
    void identified(const QString& portName, const QString& model);

private:
    struct Probe;
    void finish(const QString& portName, bool fromTimeout);

    QHash<QString, Probe*> m_probes; // running probes by port name
};

// Waits for a controller's bootloader: after the controller in application mode was
// asked to restart into it (or for one already waiting), looks at the ports every scan
// period until one names the bootloader of the model, or gives up. Ports come from
// DeviceEnumerator; the periods are AutoUpgrade::timing()'s.
//
// A client without a window:
//     BootloaderFinder finder;
//     connect(&finder, &BootloaderFinder::found, ...);   // open that port, then upgrade
//     connect(&finder, &BootloaderFinder::timedOut, ...);
//     finder.start(QStringLiteral("ZRT-10"), true);      // right after the restart request
class BootloaderFinder : public QObject
{
    Q_OBJECT

public:
    // A port that may be a bootloader, and the name it is listed under.
    struct Candidate
    {
        QString portName;
        QString name;
    };
    using Candidates = std::function<QList<Candidate>()>;

    explicit BootloaderFinder(QObject* parent = nullptr);

    // Where each look gets its ports from. By default: the ports whose names a bootloader
    // enumerates under, with USB ids, that are no controller in application mode, named
    // by their description or else by what a probe of the port found (listedPorts()).
    void setCandidates(Candidates candidates);
    QList<Candidate> listedPorts();

    // Looks for the bootloader of `model` ("ZRT-10" ...). After a restart request the
    // looking begins once the controller had the time to restart.
    void start(const QString& model, bool afterRestart);
    void stop();
    bool isRunning() const;
    QString model() const { return m_model; }

    // One look now: the port of the first candidate that names the bootloader of the
    // model, by its USB description, maker and serial number or by its listed name;
    // empty when none does.
    QString look() const;

signals:
    void scanStarted(); // the restart time is over; the ports are looked at from now on
    void found(const QString& portName, const QString& location);
    void timedOut();

private:
    void beginScan();
    void tick();

    QString m_model;
    Candidates m_candidates;
    BootloaderProber* m_prober = nullptr;
    QTimer* m_restartTimer = nullptr;
    QTimer* m_scanTimer = nullptr;
    QTimer* m_timeoutTimer = nullptr;
};
