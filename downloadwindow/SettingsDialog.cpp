/*
 * Builds the 下载设置 dialog on the stack and fills each field from the given settings. The fields are
 * copied back only after 确定, so a cancelled dialog leaves the settings exactly as they were. Every
 * widget is a child of the dialog, and all of them go with it when the function returns.
 */
#include "downloadwindow/SettingsDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QSpinBox* CountBox(QWidget* parent, int value) {
    auto* box = new QSpinBox(parent);
    // Both count boxes take 1 to 16; a stored value outside that range is shown clamped, and
    // saving writes back the clamped value.
    box->setRange(1, 16);
    box->setValue(value);
    return box;
}

}  // namespace

bool EditSettingsInDialog(QWidget* parent, DownloadSettings& settings) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("下载设置"));
    auto* form = new QFormLayout(&dialog);
    // The field starts from ChosenDownloadFolder(settings) rather than the raw folder value, and
    // whatever it holds on 确定 is written to settings.folder.
    auto* folder = new QLineEdit(Q(ChosenDownloadFolder(settings)), &dialog);
    auto* browse = new QPushButton(QStringLiteral("浏览…"), &dialog);
    // The lambda captures dialog and folder by reference; it can fire only while exec runs, when
    // both locals still exist.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getExistingDirectory(&dialog, QStringLiteral("下载文件夹"), folder->text());
        // A cancelled folder picker returns an empty string, which keeps the current text.
        if (!chosen.isEmpty())
            folder->setText(chosen);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral("下载文件夹"), folderRow);
    QSpinBox* concurrent = CountBox(&dialog, settings.maxConcurrent);
    form->addRow(QStringLiteral("同时下载数"), concurrent);
    QSpinBox* connections = CountBox(&dialog, settings.connectionsPerServer);
    form->addRow(QStringLiteral("每个服务器的连接数"), connections);
    auto* speedLimit = new QSpinBox(&dialog);
    speedLimit->setRange(0, kMaxSpeedLimitKiB);
    speedLimit->setSuffix(QStringLiteral(" KB/s"));
    // Because the range starts at 0, the value 0 shows as 不限.
    speedLimit->setSpecialValueText(QStringLiteral("不限"));
    speedLimit->setValue(settings.speedLimitKiB);
    form->addRow(QStringLiteral("下载速度上限"), speedLimit);
    auto* notices = new QCheckBox(QStringLiteral("一部影片下载完成或出错时显示桌面通知"), &dialog);
    notices->setChecked(settings.notices);
    form->addRow(QString(), notices);
    auto* rpcAddress = new QLineEdit(Q(settings.rpcAddress), &dialog);
    rpcAddress->setPlaceholderText(QStringLiteral("留空：使用自带的 aria2；例如 http://127.0.0.1:6800/jsonrpc"));
    form->addRow(QStringLiteral("已有 aria2 的 RPC 地址"), rpcAddress);
    auto* rpcSecret = new QLineEdit(Q(settings.rpcSecret), &dialog);
    rpcSecret->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("RPC 密钥"), rpcSecret);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The folder and the RPC address are trimmed, but the secret is not, so spaces around it are
    // kept.
    settings.folder = folder->text().trimmed().toStdString();
    settings.maxConcurrent = concurrent->value();
    settings.connectionsPerServer = connections->value();
    settings.speedLimitKiB = speedLimit->value();
    settings.notices = notices->isChecked();
    settings.rpcAddress = rpcAddress->text().trimmed().toStdString();
    settings.rpcSecret = rpcSecret->text().toStdString();
    return true;
}
