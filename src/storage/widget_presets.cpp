// Preset files of the editor state (members of Widget): Save As, Save and Load.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "editor/field_names.h"
#include "engine/storage/preset_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

// The dialogs are the toolkit's own, not the system's, so they look and behave the same
// everywhere.

namespace {

// The form's control of that name; the window's dialogs have form objects of their own.
template <typename T> T* formControl(QWidget* window, const QString& key)
{
    const auto controls = window->findChildren<T*>(key);
    for (T* control : controls)
        if (control->window() == window)
            return control;
    return nullptr;
}

QComboBox* formBox(QWidget* window, const QString& key)
{
    return formControl<QComboBox>(window, key);
}

// A check box is stored as the index of a box with the entries "not ticked", "ticked".
QCheckBox* formCheckBox(QWidget* window, const QString& key)
{
    return formControl<QCheckBox>(window, key);
}

int currentIndexOf(QWidget* window, const QString& key, int missing)
{
    if (const QComboBox* box = formBox(window, key))
        return box->currentIndex();
    if (const QCheckBox* check = formCheckBox(window, key))
        return check->isChecked() ? 1 : 0;
    return missing;
}

} // namespace

void Widget::save_as_DataToIniFile()
{
    presetFilePath = QFileDialog::getSaveFileName(this, tr("Save configuration"), QString(),
                                                  tr("configuration files (*.ini)"), nullptr,
                                                  QFileDialog::DontUseNativeDialog);
    if (presetFilePath.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("No file selected!"));
        return;
    }
    if (writePresetFile(true, presetFilePath))
        QMessageBox::information(this, tr("Success"), tr("Configuration file saved successfully."));
}

void Widget::saveDataToIniFile()
{
    if (presetFilePath.isEmpty()) {
        save_as_DataToIniFile();
        return;
    }
    presetFilePath = QFileDialog::getSaveFileName(this, tr("Save configuration"), QString(),
                                                  tr("Configuration files (*.ini)"), nullptr,
                                                  QFileDialog::DontUseNativeDialog);
    if (presetFilePath.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("No file selected!"));
        return;
    }
    writePresetFile(false, presetFilePath); // tells the user only when writing failed
}

bool Widget::writePresetFile(bool saveAs, const QString& chosenName)
{
    const QString path = PresetFile::withIniSuffix(chosenName);
    const bool written = PresetFile::write(
        path, saveAs ? PresetFile::Variant::SaveAs : PresetFile::Variant::Save,
        [this](const QString& key) { return currentIndexOf(this, key, 0); });
    if (!written) {
        qCDebug(lcStorage) << "preset write failed:" << path;
        QMessageBox::warning(
            this, tr("Warning"),
            tr("The configuration file could not be written:\n%1").arg(QDir::toNativeSeparators(path)));
    }
    return written;
}

void Widget::loadDataFromIniFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load configuration"), QString(),
                                                      tr("configuration files (*.ini)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;

    PresetFile::Controls controls;
    controls.count = [this](const QString& key) {
        if (const QComboBox* box = formBox(this, key))
            return box->count();
        return formCheckBox(this, key) ? 2 : 0;
    };
    controls.currentIndex = [this](const QString& key) { return currentIndexOf(this, key, -1); };
    controls.setCurrentIndex = [this](const QString& key, int index) {
        if (QComboBox* box = formBox(this, key))
            box->setCurrentIndex(index);
        else if (QCheckBox* check = formCheckBox(this, key))
            check->setChecked(index != 0);
    };

    // One step, as a record read from the controller: the page rules run once at the end,
    // and the curve editors show the events shown.
    PresetFile::LoadResult result;
    loadIntoEditor([&] { result = PresetFile::load(path, controls); });
    if (!result.readable) {
        QMessageBox::warning(
            this, tr("Warning"),
            tr("The file is not a configuration file that can be read:\n%1\nNothing was loaded.")
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Without a connection there are no pedal numbers to choose from; that is no fault
    // of the file.
    if (ui->Pedal_Number->count() == 0)
        result.skipped.removeAll(QStringLiteral("Pedal_Number"));
    QStringList fields;
    for (const QString& key : qAsConst(result.skipped))
        fields << FieldNames::describe(key);
    fields << loadProblems;
    loadProblems.clear();
    if (!fields.isEmpty()) {
        QMessageBox::warning(
            this, tr("Warning"),
            tr("These values lie outside the lists of their controls and were not loaded:\n%1")
                .arg(fields.join(QLatin1Char('\n'))));
    }
}

void Widget::on_saveButton_clicked()
{
    saveDataToIniFile();
}

void Widget::on_openButton_clicked()
{
    loadDataFromIniFile();
}
