#include "app/widget.h"
#include "ui_widget.h"

#include "app/app_style.h"
#include "app/combo_popup_fixer.h"
#include "app/common.h"
#include "app/custom_dialog.h"
#include "engine/logging.h"
#include "app/page_stack.h"
#include "engine/net/vendor_site.h"
#include "engine/device/connection_doctor.h"
#include "device/serialport.h"
#include "engine/protocol/frames.h"
#include "engine/storage/app_settings.h"
#include "upgrade/upgrade_message_dialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A browser that does not start is said, with the address to open by hand.
void openManual(QWidget* parent, const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return;
    qCDebug(lcApp) << "no browser took" << url;
    QMessageBox::warning(parent, QCoreApplication::translate("Widget", "User Manual"),
                         QCoreApplication::translate("Widget", "No web browser could be started for the manual. "
                                                               "Open this address yourself:\n%1")
                             .arg(url.toString()));
}

} // namespace

Widget::Widget(QWidget* parent) : QWidget(parent)
{
    AppStyle::initResources();

    // 1. Members.
    ui = new Ui::Widget;
    deviceModel = QStringLiteral("xx");
    deviceVersion = QStringLiteral("xx");
    exTableModel = new QStandardItemModel(this);
    swTableModel = new QStandardItemModel(this);
    htTableModel = new QStandardItemModel(this);
    eventNames = Protocol::eventNames();
    eventCodeByName = Protocol::eventCodesByName();

    // 2. The form; connects the on_<object>_<signal> slots by name.
    buildForm();

    // 3.
    resize(1000, 850);

    // 4. The first port scan happens in the constructor, then every second.
    serialPort = new SerialPort(ui->comboBox_ComDevices, QStringLiteral("Quorvane"), this);
    ui->comboBox_ComDevices->setPlaceholderText(ConnectionDoctor::emptyListHint());

    // 5. Advanced controls are shown only for the models that support them.
    setAdvancedControlsVisible(false);
    ui->pushButton_4->hide();
    ui->Hi_hat_Setting->hide();

    // 6. Live-data tables.
    for (QTableView* view : {ui->tableView, ui->tableView_2, ui->tableView_3}) {
        view->horizontalHeader()->hide();
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setShowGrid(false);
    }

    // 8. One look and one popup behaviour for every combo box.
    applyComboBoxLook();

    // 9, 10. Menus, with the settings file.
    buildMenus();

    // 11.
    setMinimumSize(810, 480);

    // 12.
    setupDataTables();

    // 13.
    setWindowTitle(tr("Quillmar V4.0.2"));

    // 14. Lists that the code fills.
    fillLegacyLists();

    // 15.
    connect(serialPort, &SerialPort::pedalMidiDataSignal, this, &Widget::pedalMidiDataSlot);

    // 16. Editor pages.
    updateDeviceState();
    setupCurvePanels();
    init_ui();

    // 17. The firmware upgrade dialog, with the serial port.
    setupUpgradeDialog();

    // 18.
    connect(serialPort, &QSerialPort::errorOccurred, this, &Widget::handleSerialError);

    // 19. Pedal views of the live monitor, and the key that opens the serial monitor. The
    // pictures of the pedal types not shown are decoded when their page first shows or
    // their first live value arrives.
    initPedalView_ex();
    connect(ui->pedal_type_stack, &QStackedWidget::currentChanged, this, &Widget::pedalTypePageShown);
    installSerialMonitorShortcut();

    // 20.
    ui->label_84->hide();
    triggerCurrentMidiNoteAction();
    ui->test->hide();

    // 21. The automatic upgrade's progress dialog, fed by the window's signals (connected
    // once for the window's life), and the handler of the controller's identity replies.
    upgradeMessageDialog = new Upgrade_message_Dialog(this);
    connect(this, &Widget::send_mtd_version, upgradeMessageDialog, &Upgrade_message_Dialog::rec_mtd_version);
    connect(this, &Widget::send_possvalue, upgradeMessageDialog, &Upgrade_message_Dialog::rec_possvalue);
    connect(this, &Widget::done, upgradeMessageDialog, &Upgrade_message_Dialog::upgrade_done);
    connect(serialPort, &SerialPort::showdata, this, &Widget::rec_data);

    // 22. Backup, restore and safety snapshots.
    setupBackup();
}

Widget::~Widget()
{
    delete ui;
}

// The form is made in place inside the window's scroll area, with the window's style
// sheets already set: a widget that joins the window later is styled again with
// everything under it (see PageStack).
void Widget::buildForm()
{
    setStyleSheet(AppStyle::formStyleSheet());
    setWindowIcon(QIcon(QStringLiteral(":/IMG/icon.ico")));
    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setObjectName(QStringLiteral("rootLayout"));
    rootLayout->setSpacing(0);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    rootLayout->addWidget(scrollArea);
    auto* contents = new QWidget(scrollArea->viewport());
    ui->setupUi(contents);
    const QString tableSheet = AppStyle::tableStyleSheet(); // before anything is polished
    for (QTableView* view : {ui->tableView, ui->tableView_2, ui->tableView_3})
        view->setStyleSheet(tableSheet);
    const QList<PageStack*> stacks = contents->findChildren<PageStack*>();
    for (PageStack* stack : stacks)
        stack->adoptPages();
    scrollArea->setWidget(contents);
    QMetaObject::connectSlotsByName(this);
}

void Widget::setAdvancedControlsVisible(bool visible)
{
    const QList<QWidget*> advanced = {
        ui->widget_8,
        ui->widget_10,
        ui->groupBox_16,
        ui->groupBox_2,
        ui->expression_trigger_level,
        ui->expression_cc_comboBox_ql,
        ui->label_117,
        ui->expression_note_comboBox_ql,
        ui->expression_pitch_comboBox_ql,
        ui->expression_ch_comboBox_ql,
        ui->hat_cc_comboBox_ql,
        ui->hat_note_comboBox_ql,
        // The "Curve" captions of the other event pages go with their lists.
        ui->label_ex_note_curve,
        ui->label_ex_pitch_curve,
        ui->label_ex_ch_curve,
        ui->label_hat_cc_curve,
        ui->label_hat_note_curve,
    };
    for (QWidget* w : advanced)
        w->setVisible(visible);
}

void Widget::applyComboBoxLook()
{
    comboPopupFixer = new ComboPopupFixer(this);
    // One sheet on the window reaches every box and also picks the plain list popup
    // (combobox-popup: 0): a sheet or a style per box costs a style-sheet style per box,
    // the larger part of building the window. The boxes (ComboBox) build their popups
    // when first opened, with this sheet in force.
    setStyleSheet(AppStyle::comboBoxStyleSheet());

    const QList<QComboBox*> boxes = findChildren<QComboBox*>();
    for (QComboBox* box : boxes) {
        box->setFixedHeight(24);
        box->setMaxVisibleItems(box->count());
        box->installEventFilter(comboPopupFixer);
    }
}

void Widget::buildMenus()
{
    menuBar = new QMenuBar(ui->widget);
    menuBar->setNativeMenuBar(false);
    menuBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // File. Preset files are read and written by the storage subsystem.
    QMenu* fileMenu = menuBar->addMenu(tr("File"));
    actionOpenFile = new QAction(tr("Open File"), this);
    actionSaveFile = new QAction(tr("Save File"), this);
    actionSaveFileAs = new QAction(tr("Save File As"), this);
    actionExit = new QAction(tr("Exit"), this);
    fileMenu->addAction(actionOpenFile);
    fileMenu->addAction(actionSaveFile);
    fileMenu->addAction(actionSaveFileAs);
    fileMenu->addAction(actionExit);
    actionOpenFile->setShortcut(QKeySequence::Open);
    actionSaveFile->setShortcut(QKeySequence::Save);
    actionSaveFileAs->setShortcut(QKeySequence::SaveAs);
    actionExit->setShortcut(QKeySequence::Quit);
    addActions({actionOpenFile, actionSaveFile, actionSaveFileAs, actionExit}); // keys work with the menu closed
    connect(actionExit, &QAction::triggered, this, &Widget::confirmExit);
    connect(actionOpenFile, &QAction::triggered, this, &Widget::loadDataFromIniFile);
    connect(actionSaveFile, &QAction::triggered, this, &Widget::saveDataToIniFile);
    connect(actionSaveFileAs, &QAction::triggered, this, &Widget::save_as_DataToIniFile);

    // Setting.
    QMenu* settingMenu = menuBar->addMenu(tr("Setting"));

    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(configDir);
    const QString configPath = configDir + QStringLiteral("/config.ini");
    qCDebug(lcStorage) << "Config file path for MIDI Note:" << configPath;
    settings = AppSettings::open(configPath, this);

    QMenu* noteMenu = settingMenu->addMenu(tr("MIDI Note=60 Name"));
    midiNoteGroup = new QActionGroup(this);
    midiNoteGroup->setExclusive(true);
    actionNoteC3 = new QAction(tr("C3"), this);
    actionNoteC4 = new QAction(tr("C4"), this);
    actionNoteC5 = new QAction(tr("C5"), this);
    for (QAction* action : {actionNoteC3, actionNoteC4, actionNoteC5}) {
        action->setCheckable(true);
        midiNoteGroup->addAction(action);
        noteMenu->addAction(action);
    }
    // Both run on every pick, also of the entry already checked.
    connect(midiNoteGroup, &QActionGroup::triggered, this, &Widget::onMidiNoteGroupTriggered);
    connect(actionNoteC3, &QAction::triggered, this, [this] { applyNoteNamingConvention(2); });
    connect(actionNoteC4, &QAction::triggered, this, [this] { applyNoteNamingConvention(1); });
    connect(actionNoteC5, &QAction::triggered, this, [this] { applyNoteNamingConvention(3); });

    actionShowCCName = new QAction(tr("Show CC Name"), this);
    actionShowCCName->setCheckable(true);
    showCCNames = (settings ? AppSettings::read(*settings) : AppSettings::Preferences()).ccNames;
    actionShowCCName->setChecked(showCCNames);
    settingMenu->addAction(actionShowCCName);
    connect(actionShowCCName, &QAction::triggered, this, &Widget::onShowCCNameTriggered);
    fillControllerList(ui->expression_cc_comboBox_ctl, showCCNames);
    fillControllerList(ui->switch_cc_comboBox_ctl, showCCNames);

    actionFactoryReset = new QAction(tr("Factory Reset"), this);
    settingMenu->addAction(actionFactoryReset);
    connect(actionFactoryReset, &QAction::triggered, this, &Widget::confirmFactoryReset);

    actionFirmwareUpgrade = new QAction(tr("Firmware Upgrade"), this);
    settingMenu->addAction(actionFirmwareUpgrade);
    connect(actionFirmwareUpgrade, &QAction::triggered, this, &Widget::show_ug_dlg_Dialog);

    // Help.
    QMenu* helpMenu = menuBar->addMenu(tr("Help"));
    actionAbout = new QAction(tr("About"), this);
    helpMenu->addAction(actionAbout);
    connect(actionAbout, &QAction::triggered, this, [this] {
        if (!aboutDialog) // made when first asked for, not with the window
            aboutDialog = new CustomDialog(this);
        aboutDialog->exec();
    });

    QMenu* manualMenu = helpMenu->addMenu(tr("User Manual"));
    actionManualChinese = new QAction(tr("中文说明书"), this);
    actionManualEnglish = new QAction(tr("English User Manual"), this);
    manualMenu->addAction(actionManualChinese);
    manualMenu->addAction(actionManualEnglish);
    connect(actionManualChinese, &QAction::triggered, this,
            [this] { openManual(this, VendorSite::manualUrl(QStringLiteral("Quillmar说明书.pdf"))); });
    connect(actionManualEnglish, &QAction::triggered, this,
            [this] { openManual(this, VendorSite::manualUrl(QStringLiteral("Quillmar_Manual.pdf"))); });

    actionCheckForUpdate = new QAction(tr("Check for Update "), this);
    helpMenu->addAction(actionCheckForUpdate);
    connect(actionCheckForUpdate, &QAction::triggered, this, &Widget::upadte_test2);

    // 10. The menu bar is drawn inside the window, above the port row.
    auto* menuLayout = new QVBoxLayout(ui->widget);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->addWidget(menuBar);
}

void Widget::setupDataTables()
{
    const QStringList headers = {QStringLiteral("STATUS"), QStringLiteral("DATA1"), QStringLiteral("DATA2"),
                                 QStringLiteral("CHAN")};
    const QList<QPair<QStandardItemModel*, QTableView*>> tables = {
        {exTableModel, ui->tableView}, {swTableModel, ui->tableView_2}, {htTableModel, ui->tableView_3}};
    for (const auto& table : tables) {
        table.first->setHorizontalHeaderLabels(headers);
        table.second->setModel(table.first);
        table.second->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table.second->verticalHeader()->hide();
        table.second->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
}

void Widget::fillLegacyLists()
{
    ui->Pedal_Number->clear(); // filled from the handshake reply only
    const QStringList slotNumbers = Protocol::rangTxtArray(1, 16);
    ui->Message_Number->addItems(slotNumbers);
    ui->Message_Number_2->addItems(slotNumbers);

    const QStringList values = Protocol::rangTxtArray(0, 127);
    QStringList gains = {QStringLiteral("OFF")};
    gains << Protocol::rangTxtArray(1, 100);
    QStringList levels = {QStringLiteral("OFF")};
    levels << Protocol::rangTxtArray(1, 127);

    const QList<QPair<QComboBox*, QStringList>> legacy = {
        {ui->Pedal_Type, {QStringLiteral("Expression"), QStringLiteral("Switch"), QStringLiteral("Hi-Hat")}},
        {ui->MIDI_Channel, slotNumbers},
        {ui->comboBox_EPS_status,
         {QStringLiteral("CC"), QStringLiteral("NOTE"), QStringLiteral("Pitch Bend"),
          QStringLiteral("Channel Pressure")}},
        {ui->comboBox_EPS_Gain, gains},
        {ui->comboBox_HHS_Gain, gains},
        {ui->comboBox_EPS_D1_1, values},
        {ui->comboBox_EPS_D1_2, values},
        {ui->comboBox_EPS_D2_1, values},
        {ui->comboBox_EPS_D2_2, values},
        {ui->comboBox_SPS_D1_1, values},
        {ui->comboBox_SPS_D1_2, values},
        {ui->comboBox_SPS_D2_1, values},
        {ui->comboBox_SPS_D2_2, values},
        {ui->comboBox_HHS_DATA1, values},
        {ui->comboBox_HHS_D2_1, values},
        {ui->comboBox_HHS_D2_2, values},
        {ui->comboBox_HHS_PN, values},
        {ui->comboBox_HHS_RN, values},
        {ui->comboBox_SPS_status, {QStringLiteral("CC"), QStringLiteral("PC"), QStringLiteral("NOTE")}},
        {ui->comboBox_SPS_mode,
         {QStringLiteral("Single"), QStringLiteral("Toggle"), QStringLiteral("Reset"), QStringLiteral("Increase"),
          QStringLiteral("Decrease")}},
        {ui->comboBox_HHS_status, {QStringLiteral("CC"), QStringLiteral("NOTE")}},
        {ui->comboBox_HHS_TL, levels},
    };
    for (const auto& entry : legacy) {
        entry.first->clear();
        entry.first->addItems(entry.second);
    }
}

void Widget::init_ui()
{
    // Every list is filled before its page switch and mirror are connected, so
    // filling does not switch pages. The first notification of each value handler
    // comes from filling its list and is swallowed by the handler's flag.
    expression_status();
    expression_status_connect();
    expression_init_CC();
    expression_init_Note();
    setupComboBoxes();
    expression_init_Pitch();
    expression_init_CH();
    switch_status_init();
    switch_status_connect();
    setupComboBoxes_switch();
    switch_init_CC();
    switch_init_PC();
    switch_init_Note();
    switch_init_other();
    setupComboBoxes_modeswitch_();
    refreshSwitchLongPressAvailability();
    hat_init_CC();
    hat_init_Note();
    hat_status();
    hat_status_connect();
    setupComboBoxes_hat();
    pendal_type_init();
    pedal_type_connect();
    setupComboBoxes_type();

    ui->expression_press_note->setEnabled(false);
    ui->expression_release_note->setEnabled(false);
    ui->pedal_type_stack->setCurrentIndex(0);
    ui->expression_stackedWidget->setCurrentIndex(0);
    ui->switch_stackedWidget->setCurrentIndex(0);
    ui->hat_stackedWidget->setCurrentIndex(0);
    buildCurveEditors();
}

void Widget::updateDeviceState()
{
    const bool open = serialPort->isOpen();
    ui->comboBox_ComDevices->setEnabled(!open);
    ui->connectButton->setText(open ? tr("Disconnect") : tr("Connect"));
    for (QWidget* w : {static_cast<QWidget*>(ui->openButton), static_cast<QWidget*>(ui->saveButton),
                       static_cast<QWidget*>(ui->deleteButton), static_cast<QWidget*>(ui->checkButton)})
        w->setEnabled(open);
    setbutton_endisable(open);
    applyFirmwareUpgradeLock();
}

void Widget::setbutton_endisable(bool enabled)
{
    ui->checkButton_2->setEnabled(enabled);
    ui->setButton_6->setEnabled(enabled);
    ui->setButton_9->setEnabled(enabled);
    ui->setButton_7->setEnabled(enabled);
    for (QPushButton* deleteButton : {ui->pushButton, ui->pushButton_2, ui->pushButton_3})
        deleteButton->setEnabled(enabled);
}

void Widget::showMsgBox(QString text)
{
    Common::showNotice(text);
}

void Widget::handleSerialError(QSerialPort::SerialPortError error)
{
    Q_UNUSED(error) // the port's current error decides
    qCDebug(lcSerial) << "Serial port error:" << serialPort->error() << serialPort->errorString();
    // An unplugged controller shows up as a resource error; a tty that was hung up
    // under us reads end-of-file, which the port reports as a read error and keeps
    // reporting on every wake-up. Either way the device is gone.
    const QSerialPort::SerialPortError current = serialPort->error();
    if (current == QSerialPort::ResourceError || current == QSerialPort::ReadError) {
        qCDebug(lcSerial) << "Device lost, disconnecting";
        if (serialPort->isOpen())
            serialPort->close(); // first: nothing is flushed to a vanished device
        disconnectDevice();
        updateDeviceState();
    }
}

void Widget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePedalScaling();
    QTimer::singleShot(0, this, &Widget::updatePedalScaling); // once the layout has settled
    updateCheckAfterPaint = !automaticUpdateCheckDone;
}

bool Widget::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The window paints first; starting the network for the update check (proxy and TLS
    // set-up) cost about a tenth of building the window.
    if (event->type() == QEvent::UpdateRequest && updateCheckAfterPaint) {
        updateCheckAfterPaint = false;
        QTimer::singleShot(0, this, &Widget::upadte_test);
    }
    return handled;
}

void Widget::confirmExit()
{
    if (firmwareUpgradeBusy()) {
        if (confirmQuitDuringUpgrade())
            QCoreApplication::quit();
        return;
    }
    const auto answer = QMessageBox::question(this, tr("Exit"), tr("Exit software?"),
                                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Ok)
        QCoreApplication::quit();
}

void Widget::confirmFactoryReset()
{
    if (firmwareUpgradeBusy()) {
        QMessageBox::information(this, tr("Factory Reset"),
                                 tr("A firmware upgrade is running. Try again once it has finished."));
        return;
    }
    const auto answer = QMessageBox::question(this, tr("Reset"), tr("Factory Reset?"),
                                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Ok && takeSafetySnapshot(tr("Factory Reset")))
        factoryReset();
}
