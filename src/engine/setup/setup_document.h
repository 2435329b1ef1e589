#pragma once

#include "engine/backup/backup_file.h"
#include "engine/protocol/frames.h"
#include "engine/session/controller_session.h"
#include "engine/setup/setup_history.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The whole setup of one controller as a document: every message slot of every jack, its
// record and what the controller held in it when last read. It loads from a read of the
// controller, a backup file or a setup text, saves to both formats, and takes every edit
// through one history, so each can be undone and redone.
//
// Files of another model than the controller last read open read-only: they can be looked
// at, compared and saved, but not edited or written (records of one model do not fit
// another's jacks and features; pasting from such a file says what changes).
class SetupDocument : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxJacks = 9;
    static constexpr int slotsPerJack = BackupFile::messagesPerPedal;

    enum class SlotState {
        NotRead,            // the controller's content of this slot is not known
        AsOnController,     // holds what the controller held when last read or written
        Edited,             // differs from the controller
        WrittenUnconfirmed, // written, but the controller did not confirm what it stored
    };
    Q_ENUM(SlotState)

    struct Place {
        int pedal = 0;   // 0-based
        int message = 0; // 0-based
        bool operator==(const Place& o) const { return pedal == o.pedal && message == o.message; }
    };

    // What a paste would do: the records as they would land, the changes in words, or why
    // it cannot be done (then nothing is pasted).
    struct PastePlan {
        QVector<BackupFile::Slot> result;
        QStringList changes;
        QString refusal;
        bool ok() const { return refusal.isEmpty(); }
    };

    explicit SetupDocument(QObject* parent = nullptr);
    ~SetupDocument() override;

    // What the document holds: the model line, firmware and jack count of its content.
    QString model() const { return m_model; }
    QString firmware() const { return m_firmware; }
    int jacks() const { return m_jacks; }
    // The controller last read (empty when none).
    QString controllerModel() const { return m_controllerModel; }
    bool readOnly() const { return !m_readOnlyReason.isEmpty(); }
    QString readOnlyReason() const { return m_readOnlyReason; }

    bool hasRecord(int pedal, int message) const;
    // The slot's record; a default-constructed one when it has none.
    Protocol::MsgSetPandelAsk record(int pedal, int message) const;
    // The record as the controller held it when last read or written; none when not known.
    std::optional<Protocol::MsgSetPandelAsk> controllerRecord(int pedal, int message) const;
    SlotState state(int pedal, int message) const;
    // The slot has a record the controller is not known to hold (the frame bytes and the
    // reach byte, which the controller does not report back, are not compared).
    bool differsFromController(int pedal, int message) const;
    QVector<Place> changedSlots() const;

    // The whole controller as read: the document holds it, unedited, with no history.
    void loadFromController(const BackupFile::Backup& read);
    // A setup from a file (or any backup). Without a controller the document becomes that
    // setup. With one, the file's slots replace the document's as one edit (undoable) when
    // the model agrees, else the document shows the file read-only. source names it ("a.txt").
    bool loadBackup(const BackupFile::Backup& backup, const QString& source, QString* error);
    bool openBackupFile(const QString& path, QString* error);
    bool openTextFile(const QString& path, QString* error);

    // The document's records as a backup (only the slots that have one).
    BackupFile::Backup toBackup() const;
    // The controller's records as last read.
    BackupFile::Backup controllerBackup() const;
    // Saving marks the document clean.
    bool saveBackupFile(const QString& path, QString* error);
    bool saveTextFile(const QString& path, QString* error);

    // --- edits: each is one step of the history; false (with a reason) changes nothing ---
    bool setRecord(int pedal, int message, const Protocol::MsgSetPandelAsk& record, QString* error = nullptr);
    // Slots loaded from a file or the clipboard onto their own places.
    bool loadSlots(const QVector<BackupFile::Slot>& entries, const QString& text, QString* error = nullptr);
    // Records onto targets: as many records as targets, or one record onto every target.
    // A record pasted onto a jack whose pedal is of another type takes that type (the
    // controller refuses a record of another type than its pedal): the fields that do not
    // fit get their defaults, and the plan says which. A record of an unknown type or event
    // cannot be turned into another type and is refused. Records from another model: a
    // feature the document's model does not have (Tempo, long press) is refused; curve and
    // trigger level are reset on a model without a curve.
    PastePlan planPaste(const QVector<Protocol::MsgSetPandelAsk>& records, const QString& sourceModel,
                        const QVector<Place>& targets) const;
    bool paste(const QVector<Protocol::MsgSetPandelAsk>& records, const QString& sourceModel,
               const QVector<Place>& targets, QString* error = nullptr);
    // Gives the slots what the controller's delete leaves in them.
    bool clear(const QVector<Place>& targets, QString* error = nullptr);
    // Slots of jacks whose pedals are of different types are not swapped (paste them).
    bool swapSlots(const Place& a, const Place& b, QString* error = nullptr);
    bool swapJacks(int pedalA, int pedalB, QString* error = nullptr);
    // One field ("channel", "3") on every target, with the grammar of a setup text line;
    // all or none.
    bool setField(const QVector<Place>& targets, const QString& key, const QString& value, QString* error = nullptr);

    // The record a slot holds after the controller cleared it (query reply form).
    static Protocol::MsgSetPandelAsk clearedRecord(int pedal, int message);
    // The pedal type of a jack: that of its first slot of a known type, 0 when none has one.
    int jackPedalType(int pedal) const;

    // --- history ---
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    QString undoText() const { return m_history.undoText(); }
    QString redoText() const { return m_history.redoText(); }
    bool undo();
    bool redo();
    bool isClean() const { return m_history.isClean(); }
    void setClean();

    // --- writing ---
    // Takes the outcomes of a write: verified slots now hold on the controller what the
    // document holds; a slot the controller stored without confirming is WrittenUnconfirmed;
    // the others are as before. lastWrite() keeps them.
    void markWritten(const Session::RunResult& run);
    Session::RunResult lastWrite() const { return m_lastWrite; }
    // The slots the last write stored and confirmed, in the order written.
    QVector<Place> lastWritten() const;
    // The last write in words: what was written, and per slot that was not, why.
    QStringList lastWriteReport() const;

signals:
    void slotChanged(int pedal, int message);
    void modelReset();
    void cleanChanged(bool clean);

private:
    struct SlotData {
        std::optional<Protocol::MsgSetPandelAsk> record;
        std::optional<Protocol::MsgSetPandelAsk> controller;
        bool unconfirmed = false;
    };

    bool valid(int pedal, int message) const;
    const SlotData& at(int pedal, int message) const;
    SlotData& at(int pedal, int message);
    bool refuseEdit(QString* error) const;
    bool checkPlaces(const QVector<Place>& places, QString* error) const;
    // Applies new contents as one history step; unchanged slots are left out.
    bool commit(const QString& text, const QVector<BackupFile::Slot>& contents, QString* error);
    void apply(const QVector<SetupHistory::Change>& changes, bool forward);
    bool step(bool forward); // undo or redo
    BackupFile::Backup backupOf(bool controller) const;
    void resetTo(const QString& model, const QString& firmware, int jacks);
    template <typename F> void keepingClean(F&& change);

    QString m_model, m_firmware, m_readOnlyReason;
    int m_jacks = 0;
    QString m_controllerModel, m_controllerFirmware; // the controller last read
    int m_controllerJacks = 0;
    QVector<SlotData> m_slots; // maxJacks x slotsPerJack
    SetupHistory m_history;
    Session::RunResult m_lastWrite;
};
