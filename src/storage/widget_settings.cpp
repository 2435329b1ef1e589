// The application's own settings file, config.ini: note naming and controller
// names (members of Widget). The file itself is opened while the menus are built.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "engine/protocol/midi_names.h"
#include "engine/storage/app_settings.h"

#include <QAction>
#include <QFileInfo>
#include <QSettings>

void Widget::triggerCurrentMidiNoteAction()
{
    if (!settings) {
        qCWarning(lcStorage) << "Settings pointer is null!";
        return;
    }

    if (!QFileInfo::exists(settings->fileName())) {
        qCDebug(lcStorage) << "Config file does not exist. Creating default config.ini at:"
                           << settings->fileName();
        AppSettings::write(*settings, AppSettings::Preferences());
    }

    const AppSettings::Preferences preferences = AppSettings::read(*settings);

    const int switchNote = ui->switch_note_comboBox_nno->currentIndex();
    const int expressionNote = ui->expression_note_comboBox_ctl->currentIndex();

    // setChecked does not emit triggered, so the file is not written back here.
    // A name the program does not know checks nothing and keeps the start-up lists.
    const int convention = AppSettings::noteConvention(preferences.noteName);
    QAction* const actions[] = {nullptr, actionNoteC4, actionNoteC3, actionNoteC5}; // by convention
    if (convention != 0) {
        actions[convention]->setChecked(true);
        applyNoteNamingConvention(convention);
    }

    ui->switch_note_comboBox_nno->setCurrentIndex(switchNote);
    ui->expression_note_comboBox_ctl->setCurrentIndex(expressionNote);

    // The hi-hat controller list keeps its names until the first display change.
    fillControllerList(ui->expression_cc_comboBox_ctl, preferences.ccNames);
    fillControllerList(ui->switch_cc_comboBox_ctl, preferences.ccNames);
}

void Widget::onMidiNoteGroupTriggered(QAction* action)
{
    if (!action) {
        qCWarning(lcStorage) << "Note naming: triggered without an action";
        return;
    }
    if (!settings)
        return;
    settings->setValue(AppSettings::noteNameKey, action->text());
    settings->sync();
}

void Widget::onShowCCNameTriggered(bool checked)
{
    applyControllerNames(checked);
    if (!settings)
        return;
    settings->setValue(AppSettings::ccNamesKey, checked);
    settings->sync();
}
