#include "usbserver.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/socket_util.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/utils.h"
#include "platform/pf.h"
#include "ui/frame/option.h"

UsbServer* UsbServer::p_UsbServer = nullptr;

namespace {
bool debugOn() { return g_debugSwitch == 254; }

// A partition of the first disk: "sda" and one number 0..9; a rest that is
// not a number counts as 0.
bool firstDiskPartition(const QString& part) {
    if (part.size() < 4 || !part.startsWith(QLatin1String("sda"))) return false;
    bool ok = false;
    const int n = part.mid(3).toInt(&ok);
    return !ok || (n >= 0 && n <= 9);
}
}  // namespace

UsbServer* UsbServer::pInstance() {
    if (!p_UsbServer) {
        p_UsbServer = new UsbServer();
        p_UsbServer->initialize();
    }
    return p_UsbServer;
}

UsbServer::UsbServer() = default;

UsbServer::~UsbServer() {
    stop();
    if (netlink_fd >= 0) pf::close(netlink_fd);
}

int UsbServer::open() {
    if (debugOn()) std::printf("=========UsbServer::initialize()=========== \n");
    netlink_fd = pf::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (debugOn()) std::printf("\n usb server getpid = %d \n", int(::getpid()));
    if (netlink_fd >= 0) {
        const int size = RECV_BUFFER;
        ::setsockopt(netlink_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_pid = NETLINK_PORT_ID;
        addr.nl_groups = UEVENT_GROUP;
        if (pf::bind(netlink_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
        pf::close(netlink_fd);
        netlink_fd = -1;
    }
    if (debugOn()) std::printf(" UsbServer  bind error:%m\n");
    writeLogMsg(LOG_ERROR, std::string("UsbServer bind error:") + std::strerror(errno));
    return 255;
}

int UsbServer::initialize() {
    if (open() != 0) return 255;
    if (!threads_.start([this] { acceptThread(); }, "UsbServer create accept thread failed", "usb uevents")) return 255;
    return 0;
}

void UsbServer::stop() { threads_.stop(); }

void UsbServer::acceptThread() {
    // Each poll waits for a message without a time-out (the stop ends it); a
    // failed one pauses before the next.
    while (!threads_.stopping())
        if (recvData(socket_util::WAIT_FOREVER) != 0) pf::usleep(POLL_WAIT_US);
}

int UsbServer::recvData(unsigned waitUs) {
    if (netlink_fd < 0) return 255;
    const int ready = socket_util::waitReadable(netlink_fd, waitUs, threads_.stopFd());
    if (ready < 0) {
        if (debugOn()) std::printf("UsbServer select error:%m\n");
        return 255;
    }
    if (ready == 0) return 0;
    std::vector<char> buf(MESSAGE_MAX + 1, 0);
    const ssize_t n = ::recv(netlink_fd, buf.data(), MESSAGE_MAX, 0);
    if (n <= 0) return 0;
    // The first line of a uevent: action, '@' and the device path.
    handleMessage(QString::fromLatin1(buf.data()));
    return 0;
}

void UsbServer::handleMessage(const QString& line) {
    const QStringList parts = line.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    bool removal = false;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p == QLatin1String("add@")) {
            usb_signal(SYNC_USB_ADDED);
        } else if (p == QLatin1String("remove@")) {
            removal = true;
            usb_signal(SYNC_USB_REMOVED);
        } else if (p == QLatin1String("block") && i + 2 < parts.size() && parts[i + 1] == QLatin1String("sda") &&
                   firstDiskPartition(parts[i + 2])) {
            if (removal) announceRemoved();
            else announceMounted();
        }
    }
}

bool UsbServer::announceMounted() {
    // The stick's storage host must be there; a message handled after it
    // went (a late removal) must not hold the watcher for ever.
    const unsigned waitStart = G_timeTicks;
    while (!Utils::isFileExists(USB_STORAGE)) {
        if (Utils::getTimeSpace(waitStart) > STORAGE_WAIT_TICKS || threads_.stopping()) {
            writeLogMsg(LOG_WARNING, "UsbServer: /proc/scsi/usb-storage did not appear, stick not announced");
            return false;
        }
        pf::usleep(STORAGE_POLL_US);
    }
    if (debugOn()) std::printf("\n usb have mound ok ");
    // Pulled while it settled: nothing to announce, and its removal waits in
    // the socket.
    if (!settle(G_timeTicks, true)) return false;
    announceSettled();
    return true;
}

void UsbServer::announceRemoved() {
    // The storage host normally goes with the stick, so the wait for it is
    // part of the settle: from the removal on, the pages re-read their lists
    // once the unmount has settled, and a stick plugged meanwhile waits in
    // the socket no longer than that.
    if (settle(G_timeTicks, false)) announceSettled();
}

bool UsbServer::settle(unsigned start, bool whileStorage) {
    for (unsigned waited; (waited = Utils::getTimeSpace(start)) <= MOUNT_SETTLE_TICKS;) {
        if (threads_.stopping() || (whileStorage && !Utils::isFileExists(USB_STORAGE))) return false;
        // Checked as often as for the storage host, and woken at the end.
        pf::usleep(std::min(STORAGE_POLL_US, (MOUNT_SETTLE_TICKS + 1 - waited) * TICK_US));
    }
    return true;
}

void UsbServer::announceSettled() {
    usb_signal(SYNC_USB_MOUNTED);
    Option::request_close_on_usb_mount();
}

int UsbServer::usb_signal(int code) {
    emit sig_usb_update(code);
    return 1;
}
