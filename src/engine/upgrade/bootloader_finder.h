#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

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
    // by their description (listedPorts()).
    void setCandidates(Candidates candidates);
    static QList<Candidate> listedPorts();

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
    QTimer* m_restartTimer = nullptr;
    QTimer* m_scanTimer = nullptr;
    QTimer* m_timeoutTimer = nullptr;
};
