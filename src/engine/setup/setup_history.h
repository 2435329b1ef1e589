#pragma once

#include "engine/protocol/frames.h"

#include <QString>
#include <QVector>

#include <optional>

// The edit history of a setup document: each entry holds, per slot it touched, the slot's
// content before and after, so undo and redo restore the bytes exactly whatever the edit
// was. A slot without content (never read) is std::nullopt. The clean index marks the
// point of the history that matches the file last saved or loaded.
class SetupHistory
{
public:
    struct Change {
        int pedal = 0;
        int message = 0;
        std::optional<Protocol::MsgSetPandelAsk> before;
        std::optional<Protocol::MsgSetPandelAsk> after;
    };
    struct Entry {
        QString text; // "Paste 3 slots"
        QVector<Change> changes;
    };

    // Adds an applied edit; the edits that could have been redone are dropped.
    void push(const Entry& entry);
    // The edit to revert (and moves back), or nullptr.
    const Entry* undo();
    // The edit to apply again (and moves forward), or nullptr.
    const Entry* redo();

    bool canUndo() const { return m_index > 0; }
    bool canRedo() const { return m_index < m_entries.size(); }
    QString undoText() const;
    QString redoText() const;
    int index() const { return m_index; }
    int count() const { return m_entries.size(); }

    bool isClean() const { return m_index == m_cleanIndex; }
    void setClean() { m_cleanIndex = m_index; }
    // Forgets every edit; the document as it is now is clean.
    void clear();

private:
    QVector<Entry> m_entries;
    int m_index = 0;
    int m_cleanIndex = 0; // -1: no point of the history is clean
};
