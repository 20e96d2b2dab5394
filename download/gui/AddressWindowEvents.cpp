#include "download/gui/AddressWindowEvents.h"

#include <QListWidget>
#include <QShortcut>

#include <memory>
#include <optional>

#include "download/AddressPageReader.h"
#include "download/gui/AddressTextWindowEvents.h"
#include "download/gui/AddressWindow.h"
#include "download/gui/AddressWindowKeys.h"
#include "net/Fetch.h"
#include "platform/Tasks.h"
#include "platform/TestSeam.h"
#include "platform/gui/EventHook.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ModalDialog.h"
#include "platform/gui/TextEdge.h"
#include "session/SessionState.h"

namespace {

TestSeam<void()> gAddressWindowOpener;

}  // namespace

void OpenAddressWindow() {
    MOCHUAN_CHECK_GUI_THREAD();
    if (const auto opener = gAddressWindowOpener.Get()) {
        opener();
        return;
    }
    AddressWindow window;
    ConnectAddressWindowEvents(window);
    HandleAddressWindowCreated(window);
    ExecModalDialog(window);
}

void SetAddressWindowOpenerForTesting(std::function<void()> opener) { gAddressWindowOpener.Set(std::move(opener)); }

void ConnectAddressWindowEvents(AddressWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    AddressWindow* w = &window;
    QObject::connect(w->时钟1, &QTimer::timeout, w, [w] { TickAddressWindowTimer(*w); });
    QObject::connect(w->选择框1, &QCheckBox::clicked, w, [w] { SelectAllAddresses(*w); });
    // The ticked files are taken when the label is pressed; the component
    // calls then run in the background, one hand-off after the other.
    w->透明标签2->SetOnLeftPress([w] {
        QueueBackgroundTask(
            [input = SnapshotHandOffInput(*w->选择列表框1)] { SendToThunder(input, GuiHandOffServices()); });
    });
    w->透明标签3->SetOnLeftPress([w] {
        QueueBackgroundTask(
            [input = SnapshotHandOffInput(*w->选择列表框1)] { SendToFlashGet(input, GuiHandOffServices()); });
    });
    w->透明标签4->SetOnLeftPress([w] { ShowAddressText(SnapshotHandOffInput(*w->选择列表框1)); });
    InstallEventHook(w->选择列表框1,
                     [list = w->选择列表框1](QEvent* event) { return TickCurrentFileOnSpace(*list, event); });
    // The list would select all of its rows instead, which does nothing in a
    // single-selection list.
    auto* selectAll = new QShortcut(QKeySequence::SelectAll, w);
    QObject::connect(selectAll, &QShortcut::activated, w->选择框1, [w] { w->选择框1->click(); });
    QWidget::setTabOrder(w->选择列表框1, w->选择框1);
    // Finishing (the close box) and going both end the opening; the second
    // end finds nothing more to do.
    QObject::connect(w, &QDialog::finished, [token = w->token] { EndAddressWindow(token); });
    QObject::connect(w, &QObject::destroyed, [token = w->token] { EndAddressWindow(token); });
    w->时钟1->start();
}

void HandleAddressWindowCreated(AddressWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    window.setWindowTitle(ToQString(ReadSession(&SessionState::TitleName)));
    StartBackgroundTask([w = &window, token = window.token] { LoadAddressList(w, token); });
}

const Text& AddressListUnreachableHeading() { return Ansi("无法载入文件列表，请关闭窗口后重试"); }

void LoadAddressList(AddressWindow* window, const WindowToken& token) {
    if (!token.IsOpen())
        return;
    const Text address = ReadSession(&SessionState::AddressPageUrl);
    const std::optional<Bytes> page = FetchAnsweredPage(address, FetchKind::SitePage);
    if (!page) {
        // A busy picture over an empty list would read as a list still on
        // its way.
        RunOnWindow(token, [window] {
            window->时钟1->stop();
            window->图片框3->hide();
            window->透明标签1->setText(ToQString(AddressListUnreachableHeading()));
        });
        return;
    }

    // This load's own pattern object: a stale load and a newer one never
    // share one.
    auto addressRegex = std::make_shared<boost::regex>();
    const AddressPage read = ReadAddressPage(*page, *addressRegex);

    if (!WithOpenSession(token, [&](SessionState& s) { s.AddressRegex = addressRegex; }))
        return;

    RunOnWindow(token, [window, heading = read.heading] { window->透明标签1->setText(ToQString(heading)); });
    for (const AddressEntry& entry : read.entries) {
        // The item first, then both list entries; readers visit only
        // positions that have all three.
        RunOnWindow(token, [window, title = entry.title] {
            auto* item = new QListWidgetItem(ToQString(title));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            window->选择列表框1->addItem(item);
        });
        const bool appended = WithOpenSession(token, [&](SessionState& s) {
            s.ThunderLinks.push_back(entry.thunderLink);
            s.DownloadAddresses.push_back(entry.downloadAddress);
        });
        if (!appended)
            return;
    }
}

void TickAddressWindowTimer(AddressWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    if (window.选择列表框1->count() == 0)
        return;
    window.图片框3->hide();
    window.时钟1->stop();
}

void SelectAllAddresses(AddressWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    QListWidget& list = *window.选择列表框1;
    if (list.count() == 0)
        return;
    const Qt::CheckState state = window.选择框1->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int p = 0; p < list.count(); ++p)
        list.item(p)->setCheckState(state);
}

void EndAddressWindow(const WindowToken& token) {
    WithSession([&](SessionState& s) {
        token.Close();
        s.ThunderLinks.clear();
        s.DownloadAddresses.clear();
    });
}

HandOffInput SnapshotHandOffInput(const QListWidget& checkList) {
    MOCHUAN_CHECK_GUI_THREAD();
    HandOffInput input;
    input.items.reserve(static_cast<size_t>(checkList.count()));
    for (int p = 0; p < checkList.count(); ++p) {
        const QListWidgetItem* item = checkList.item(p);
        input.items.push_back({FromQString(item->text()), item->checkState() == Qt::Checked});
    }
    WithSession([&](SessionState& s) {
        input.thunderLinks = s.ThunderLinks;
        input.downloadAddresses = s.DownloadAddresses;
        input.titleName = s.TitleName;
        input.addressPage = s.AddressPageUrl;
    });
    return input;
}

HandOffServices GuiHandOffServices() {
    HandOffServices services = PlatformHandOffServices();
    // Shown on the GUI thread; the hand-off goes on once it is closed, as it
    // would behind a modal box, so boxes and calls keep their order.
    services.showInformation = [](const Text& text, const Text& title) {
        RunOnGuiAndWait([text, title] { ShowMessageBox(text, title, MessageIcon::Information, MessageButtons::Ok); });
    };
    return services;
}
