/*
 * A linear edit list with a cursor: entries before m_index are applied, those after can be redone.
 */
#include "engine/setup/setup_history.h"

void SetupHistory::push(const Entry& entry)
{
    // Truncating at the cursor drops the redo tail.
    m_entries.resize(m_index);
    if (m_cleanIndex > m_index)
        m_cleanIndex = -1; // the saved state was among the dropped edits
    m_entries.append(entry);
    ++m_index;
}

const SetupHistory::Entry* SetupHistory::undo()
{
    if (!canUndo())
        return nullptr;
    // Pre-decrement returns the last applied entry; redo's post-increment returns the first
    // unapplied one.
    return &m_entries.at(--m_index);
}

const SetupHistory::Entry* SetupHistory::redo()
{
    if (!canRedo())
        return nullptr;
    return &m_entries.at(m_index++);
}

QString SetupHistory::undoText() const
{
    return canUndo() ? m_entries.at(m_index - 1).text : QString();
}

QString SetupHistory::redoText() const
{
    return canRedo() ? m_entries.at(m_index).text : QString();
}

void SetupHistory::clear()
{
    m_entries.clear();
    m_index = 0;
    m_cleanIndex = 0;
}
